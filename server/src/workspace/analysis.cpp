#include "workspace/analysis.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "tovix/backend/vide.h"
#include "tovix/compile/compile.h"
#include "tovix/roblox/roblox.h"
#include "tovix/whitespace.h"
#include "workspace/map_builder.h"
#include "workspace/naming.h"
#include "workspace/scan.h"
#include "workspace/utf8_text.h"

namespace tovix_lsp::analysis {

namespace {

using json = nlohmann::json;
using line_index::ByteRange;

// A diagnostic's byte span, widened to whole characters.
ByteRange widen(std::string_view text, std::size_t offset, std::size_t length) {
  std::size_t start = utf8_text::floor_boundary(text, offset);
  std::size_t widened = std::max<std::size_t>(length, 1);
  return {start, utf8_text::ceil_boundary(text, widened > text.size() - start ? text.size() : start + widened)};
}

// Whether the span names an element (it starts at the `<`); other spans
// may name an attribute, which takes the cursor context to tell.
bool names_element(std::string_view text, ByteRange span) { return span.end > span.start && text[span.start] == '<'; }

// The element name as written after the `<` at `lt`: the run of name bytes
// and "." from the first non-blank byte. The diagnostic's own span counts
// the name's length from the `<`, so with blanks in between it would end
// inside the name; a fix must replace the whole name and nothing else.
ByteRange written_name(std::string_view text, std::size_t lt) {
  std::size_t start = lt + 1;
  while (start < text.size() && tovix::whitespace::is_ascii_whitespace(static_cast<unsigned char>(text[start])))
    ++start;
  std::size_t end = start;
  while (end < text.size() && scan::is_name_char(static_cast<unsigned char>(text[end]))) ++end;
  return {start, end};
}

std::optional<json> element_suggestion(const document::Document& document, document::Ranges& ranges,
                                       const project::Project& project, ByteRange span) {
  std::string_view text = document.text();
  const ByteRange name = written_name(text, span.start);
  if (name.start == name.end) return std::nullopt;
  auto found = tovix::roblox::closest_class(text.substr(name.start, name.end - name.start));
  if (!found) return std::nullopt;
  return json{{"candidates", json::array({project.vocabulary->element(project.config, *found)})},
              {"kind", "element"},
              {"range", ranges.range_at(name.start, name.end)}};
}

// `at` is the cursor context at the span's start.
std::optional<json> member_suggestion(const document::Document& document, document::Ranges& ranges,
                                      const project::Project& project, ByteRange span, const scan::Context& at) {
  const auto* attribute = std::get_if<scan::AttributeName>(&at);
  if (!attribute) return std::nullopt;
  const auto& config = project.config;
  auto class_name = naming::element_class(config, attribute->element);
  if (!class_name) return std::nullopt;
  std::string_view written = std::string_view(document.text()).substr(span.start, span.end - span.start);
  json candidates = json::array();
  for (std::string_view member : tovix::roblox::closest_members(*class_name, written))
    candidates.push_back(project.vocabulary->member(config, *class_name, member));
  if (candidates.empty()) return std::nullopt;
  return json{{"candidates", std::move(candidates)},
              {"kind", "member"},
              {"range", ranges.range_at(span.start, span.end)}};
}

json diagnostic_at(const document::Document& document, document::Ranges& ranges, std::string_view message,
                   ByteRange span, const std::optional<std::string>& help, Severity severity,
                   std::optional<json> data) {
  return protocol::to_json(protocol::Diagnostic{.range = ranges.range(span.start, span.end),
                                                .severity = severity,
                                                .message = std::string(message),
                                                .uri = document.uri(),
                                                .help = help,
                                                .data = std::move(data)});
}

// One compiler report on its way to becoming a diagnostic.
struct Report {
  std::string_view message;
  ByteRange span;
  const std::optional<std::string>* help;
  Severity severity;
};

// The closings tried for a hole left open, fewest first: the hole alone
// (a child hole, or an attribute of a tag closed on a later line), then with
// its tag, then the same for a hole that opens a table in its first brace.
constexpr std::array<std::string_view, 4> HOLE_CLOSINGS = {"}", "} />", "}}", "}} />"};
constexpr std::string_view TAG_CLOSING = " />";

// The compiler's message for a hole whose `}` never comes.
constexpr std::string_view UNTERMINATED_HOLE = "unterminated interpolation";

// The end of the line holding `offset`, before its break.
std::size_t line_end(std::string_view text, std::size_t offset) {
  std::size_t end = text.find('\n', offset);
  if (end == std::string_view::npos) end = text.size();
  if (end > offset && text[end - 1] == '\r') --end;
  return end;
}

// Whether an element name starts at `at`.
bool starts_name(std::string_view text, std::size_t at) {
  return at < text.size() && (std::isalpha(static_cast<unsigned char>(text[at])) != 0 || text[at] == '_');
}

// `offset` of the repaired copy in the text itself: the closings fall on
// the insertion point.
std::size_t before_repair(std::size_t offset, const Repair& repair) {
  if (offset <= repair.at) return offset;
  if (offset >= repair.at + repair.closing.size()) return offset - repair.closing.size();
  return repair.at;
}

// The output of a compile of `source` (the text itself, or a repaired copy
// of it), its map translating offsets of `text`.
std::shared_ptr<Compiled> output(const document::Document& document, const project::Project& project,
                                 std::string_view source, tovix::compile::Compiled& compiled,
                                 const std::optional<Repair>& repair) {
  auto result = std::make_shared<Compiled>();
  const std::string& text = document.text();
  result->source = text;
  result->source_index = document.index();
  tovix::resolve::Resolver resolver(std::move(compiled.bindings), project.config);
  result->map = map_builder::build(source, compiled.code, resolver, compiled.markup);
  compiled.bindings = std::move(resolver.bindings);
  if (repair) result->map = without(result->map, *repair, text, compiled.code);
  result->code = std::move(compiled.code);
  result->code_index = line_index::LineIndex(result->code);
  result->version = document.version();
  result->lines = document.index().line_count();
  return result;
}

// The resume points of what was read, worked out on first need: a walk of
// the markup costs less than the scans it saves, and the requests on the
// text take them after.
std::span<const scan::Resume> resumes_of(snapshot::Read& read) {
  if (!read.resumes) read.resumes = scan::resumes(read.text, read.markup);
  return *read.resumes;
}

}  // namespace

std::vector<Repair> repairs(std::string_view text, std::string_view message, std::size_t offset) {
  std::vector<Repair> out;
  if (offset > text.size()) return out;
  if (offset < text.size() && text[offset] == '{') {
    if (message != UNTERMINATED_HOLE) return out;
    // The end of the hole's line: where it is being typed.
    for (std::string_view closing : HOLE_CLOSINGS) out.push_back({line_end(text, offset), closing});
    return out;
  }
  // The error is met at what follows the open tag, often on a later line,
  // after the lines below the tag have been read as its attributes: the tag
  // is closed at the end of its own line first, then right before the error.
  std::size_t before = offset;
  while (before > 0 && tovix::whitespace::is_ascii_whitespace(static_cast<unsigned char>(text[before - 1]))) --before;
  std::size_t opened = text.rfind('<', before == 0 ? 0 : before - 1);
  while (opened != std::string_view::npos && !starts_name(text, opened + 1))
    opened = opened == 0 ? std::string_view::npos : text.rfind('<', opened - 1);
  if (opened != std::string_view::npos) {
    const std::size_t end = line_end(text, opened);
    if (end < before) out.push_back({end, TAG_CLOSING});
  }
  if (before > 0) out.push_back({before, TAG_CLOSING});
  return out;
}

sourcemap::SourceMap without(const sourcemap::SourceMap& repaired, const Repair& repair, std::string_view text,
                             std::string_view code) {
  sourcemap::SourceMap out;
  const std::size_t at = repair.at;
  const std::size_t after = at + repair.closing.size();
  for (const sourcemap::Run& run : repaired.runs()) {
    const std::size_t end = run.source + run.len;
    if (run.source < at) {
      const std::size_t len = std::min(end, at) - run.source;
      (void)out.push(text, code, {run.source, run.output, len});
    }
    if (end <= after) continue;
    std::size_t start = std::max(run.source, after);
    // The character after the closings: a position at the insertion point
    // belongs to what was typed before it, never to the code behind them.
    if (start == after) start = utf8_text::next_boundary(text, at, end - repair.closing.size()) + repair.closing.size();
    if (start >= end) continue;
    (void)out.push(text, code, {start - repair.closing.size(), run.output + (start - run.source), end - start});
  }
  for (const sourcemap::Element& element : repaired.elements()) {
    sourcemap::Element moved = element;
    moved.source = {before_repair(element.source.start, repair), before_repair(element.source.end, repair)};
    moved.name = {before_repair(element.name.start, repair), before_repair(element.name.end, repair)};
    (void)out.add_element(moved);
  }
  return out;
}

std::optional<json> suggestion(const document::Document& document, const project::Project& project, std::size_t start,
                               std::size_t end) {
  const ByteRange span{start, end};
  document::Ranges ranges(document);
  if (names_element(document.text(), span)) return element_suggestion(document, ranges, project, span);
  return member_suggestion(document, ranges, project, span, scan::scan(document.text(), start).context);
}

json diagnostic(const document::Document& document, const project::Project& project, std::string_view message,
                std::size_t offset, std::size_t length, const std::optional<std::string>& help, Severity severity) {
  const ByteRange span = widen(document.text(), offset, length);
  document::Ranges ranges(document);
  return diagnostic_at(document, ranges, message, span, help, severity,
                       suggestion(document, project, span.start, span.end));
}

Analysis Analysis::run(const document::Document& document, const project::Project& project,
                       std::shared_ptr<const Compiled> previous) {
  Analysis out;
  // Every range of this run, however many fall on one long line.
  document::Ranges ranges(document);
  if (project.config_error)
    out.diagnostics.push_back(protocol::to_json(protocol::Diagnostic{.range = document.range(0, 0),
                                                                     .severity = Severity::Error,
                                                                     .message = *project.config_error,
                                                                     .uri = document.uri(),
                                                                     .help = std::nullopt,
                                                                     .data = std::nullopt}));
  const std::string& text = document.text();
  tovix::compile::Partial partial;
  auto compiled = tovix::compile::compile_recovering(text, tovix::backend::vide::Vide{}, project.config, partial);
  out.read.text = text;
  if (!compiled) {
    out.read.markup = std::move(partial.markup);
    out.read.bindings = std::move(partial.bindings);
    const auto& e = compiled.error();
    const ByteRange span = widen(text, e.offset, e.len);
    std::optional<json> data = names_element(text, span)
                                   ? element_suggestion(document, ranges, project, span)
                                   : member_suggestion(document, ranges, project, span,
                                                       scan::scan(text, span.start, resumes_of(out.read)).context);
    out.diagnostics.push_back(
        diagnostic_at(document, ranges, e.message, span, e.help, Severity::Error, std::move(data)));
    // Unfinished markup: the first repaired copy that compiles stands for
    // the text, as it is now. Only syntax errors are repaired: the names are
    // collected after them, so a compile that stopped later has them.
    if (!partial.bindings) {
      for (const Repair& repair : repairs(text, e.message, e.offset)) {
        std::string copy = text;
        copy.insert(repair.at, repair.closing);
        auto fixed = tovix::compile::compile_recovering(copy, tovix::backend::vide::Vide{}, project.config);
        if (!fixed) continue;
        out.compiled = output(document, project, copy, *fixed, repair);
        out.repaired = repair;
        return out;
      }
    }
    // Kept whatever the line count: positions move through it only on the
    // lines before the first and after the last difference from the text it
    // was compiled from, so unfinished markup typed on a new line leaves the
    // Luau answers of the rest of the file in place.
    if (previous) {
      out.compiled = std::move(previous);
      out.stale = true;
    }
    return out;
  }

  std::vector<Report> reports;
  reports.reserve(compiled->errors.size() + compiled->warnings.size());
  for (const auto& e : compiled->errors)
    reports.push_back({e.message, widen(text, e.offset, e.len), &e.help, Severity::Error});
  for (const auto& w : compiled->warnings)
    reports.push_back({w.message, widen(text, w.offset, w.len), &w.help, Severity::Warning});
  // The contexts of every span that may name an attribute, each walked from
  // the last resume point before it.
  std::vector<std::size_t> cursors;
  for (const Report& r : reports)
    if (!names_element(text, r.span)) cursors.push_back(r.span.start);
  out.read.markup = std::move(compiled->markup);
  const std::optional<scan::Scans> contexts =
      cursors.empty() ? std::nullopt : std::optional(scan::scan_all(text, cursors, resumes_of(out.read)));
  std::size_t next_context = 0;
  for (const Report& r : reports) {
    std::optional<json> data = names_element(text, r.span) ? element_suggestion(document, ranges, project, r.span)
                                                           : member_suggestion(document, ranges, project, r.span,
                                                                               contexts->context(next_context++));
    out.diagnostics.push_back(diagnostic_at(document, ranges, r.message, r.span, *r.help, r.severity, std::move(data)));
  }

  compiled->markup = std::move(out.read.markup);
  out.compiled = output(document, project, text, *compiled, std::nullopt);
  out.read.markup = std::move(compiled->markup);
  out.read.bindings = std::move(compiled->bindings);
  return out;
}

}  // namespace tovix_lsp::analysis
