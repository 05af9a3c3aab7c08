#include "tovix/compile/compile.h"

#include <algorithm>

#include <fmt/format.h>

#include "tovix/backend/context.h"
#include "tovix/imports.h"
#include "tovix/lint.h"
#include "tovix/markup/walk.h"
#include "tovix/resolve.h"
#include "tovix/whitespace.h"

namespace tovix::compile {

namespace {

namespace ast = markup::ast;
using Step = std::expected<void, CompileError>;

// What every nested compile of one file shares.
struct Session {
  const backend::Backend& backend;
  const resolve::Resolver& resolver;
  config::LintLevel lint = config::LintLevel::Warn;
  std::vector<Warning>& warnings;
  std::vector<CompileError>& errors;
  imports::HelperUse& helpers;
  // Markup levels currently open, counted across holes: nested compiles
  // recurse, so their depth is bounded like the parser's.
  std::size_t depth = 0;
};

CompileError shifted(CompileError error, std::size_t base) {
  error.offset += base;
  return error;
}

CompileError from_failure(const markup::walk::Failure& failure) {
  return std::visit([](const auto& error) { return CompileError::from(error); }, failure);
}

// The markup expressions of a text, one at a time: from a walk over it, or
// from the list a walk made before (the whole file is walked once only).
class Markups {
 public:
  // `depth`: the markup levels open around `text` (the code of a hole), so
  // that the parser's nesting bound counts them.
  Markups(std::string_view text, std::size_t depth) : walker_(std::in_place, text, 0, depth) {}
  explicit Markups(std::vector<markup::walk::Markup>& parsed) : parsed_(&parsed) {}

  // The next markup expression; none at the end.
  std::optional<std::expected<markup::walk::Markup*, markup::walk::Failure>> next() {
    if (parsed_ != nullptr) {
      if (index_ == parsed_->size()) return std::nullopt;
      return &(*parsed_)[index_++];
    }
    while (auto event = walker_->next()) {
      if (!*event) return std::unexpected(std::move(event->error()));
      if (auto* markup = std::get_if<markup::walk::Markup>(&**event)) {
        current_ = std::move(*markup);
        return &current_;
      }
    }
    return std::nullopt;
  }

 private:
  std::optional<markup::walk::Walker> walker_;
  std::vector<markup::walk::Markup>* parsed_ = nullptr;
  std::size_t index_ = 0;
  markup::walk::Markup current_;
};

// Every markup expression at the top level of `text`, parsed; `depth`: the
// markup levels open around it (the code of a hole).
std::expected<std::vector<markup::walk::Markup>, CompileError> parse_all(std::string_view text, std::size_t depth = 0) {
  std::vector<markup::walk::Markup> found;
  markup::walk::Walker walker(text, 0, depth);
  while (auto event = walker.next()) {
    if (!*event) return std::unexpected(from_failure(event->error()));
    if (auto* markup = std::get_if<markup::walk::Markup>(&**event)) found.push_back(std::move(*markup));
  }
  return found;
}

// Markup always begins with a `<` byte.
bool may_hold_markup(std::string_view text) { return text.find('<') != std::string_view::npos; }

// One text being compiled: the whole file, or the code of a hole compiled
// on its own. `base` is where it begins in the file.
struct Unit {
  Session& session;
  std::string_view text;
  std::size_t base;
  backend::context::EmitContext context;
  backend::context::Holes holes;

  Unit(Session& s, std::string_view t, std::size_t b) : session(s), text(t), base(b), context(t, s.resolver) {
    context.holes = &holes;
  }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
};

std::expected<std::string, CompileError> compile_with(Session& session, std::string_view text, std::size_t base);
std::expected<std::string, CompileError> splice(Session& session, std::string_view text, std::size_t base,
                                                Markups markups);
Step check_node(Unit& unit, const ast::Node& node);

// The trimmed code of a hole, as its parse found it.
std::string_view code_of(const Unit& unit, const ast::Inner& inner) {
  return unit.text.substr(inner.start, inner.end - inner.start);
}

// Moves the resolution errors the context recorded into the session's list.
void take_errors(Unit& unit) {
  for (const backend::EmitError& error : unit.context.errors) {
    unit.session.errors.push_back(shifted(CompileError::from(error), unit.base));
  }
  unit.context.errors.clear();
}

// The markup in a walked hole, level by level as the compile of its code
// alone would meet it: what is nested in each, then the markup itself, whose
// resolution errors are recorded here. Its code is written later, with the
// markup around it (`Backend::emit_to`).
Step check_markup(Unit& unit, const ast::Inner& inner) {
  for (const ast::Node& node : inner.markup) {
    if (auto nested = check_node(unit, node); !nested) return nested;
    auto checked = unit.session.backend.check(node, unit.context);
    take_errors(unit);
    if (!checked) return std::unexpected(shifted(CompileError::from(checked.error()), unit.base));
  }
  return {};
}

// Compiles a hole's code. A walked hole is only checked; any other (markup in
// it that did not parse with the file) is compiled on its own, as text of its
// own, and kept for writing.
Step compile_hole(Unit& unit, const ast::Inner& inner) {
  const std::string_view code = code_of(unit, inner);
  if (!may_hold_markup(code)) return {};
  if (inner.walked) return check_markup(unit, inner);
  auto compiled = compile_with(unit.session, code, unit.base + inner.start);
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  unit.holes.compiled[&inner] = std::move(*compiled);
  return {};
}

// A walked hole's code with each markup expression in it replaced by a
// stand-in of the same kind of Luau (a call for an element, a table for a
// fragment): all the and-nil-or check looks at, without the generated code.
std::string with_stand_ins(const Unit& unit, const ast::Inner& inner) {
  std::string out;
  std::size_t copied = inner.start;
  for (const ast::Node& node : inner.markup) {
    out.append(unit.text, copied, node.start() - copied);
    out += std::holds_alternative<ast::Element>(node.kind) ? "_()" : "{}";
    copied = node.end();
  }
  out.append(unit.text, copied, inner.end - copied);
  return out;
}

// Each expression child's code is compiled; before that the
// static-conditional-child lint looks at the code as written, after it the
// and-nil-or check at the compiled Luau.
Step check_children(Unit& unit, const std::vector<ast::Child>& children) {
  Session& session = unit.session;
  for (const ast::Child& child : children) {
    if (const auto* node = std::get_if<ast::Node>(&child.kind)) {
      if (auto compiled = check_node(unit, *node); !compiled) return compiled;
      continue;
    }
    const auto* expression = std::get_if<ast::Child::Expression>(&child.kind);
    if (expression == nullptr) continue;

    const ast::Inner& inner = expression->inner;
    const std::string_view code = code_of(unit, inner);
    std::size_t start = unit.base + expression->start;
    std::size_t len = code.size();
    const bool has_markup = may_hold_markup(code);
    // The markup the lint looks at: the parse's, or, where it did not walk
    // the hole, a walk of the code alone (an error counts as none).
    std::vector<Span> sites;
    if (has_markup && inner.walked) {
      for (const ast::Node& node : inner.markup)
        sites.emplace_back(node.start() - inner.start, node.end() - inner.start);
    } else if (has_markup && session.lint != config::LintLevel::Off) {
      if (auto parsed = parse_all(code, session.depth)) {
        for (const auto& markup : *parsed) sites.emplace_back(markup.start, markup.end);
      }
    }
    if (session.lint != config::LintLevel::Off && has_markup && lint::has_unwrapped_tovix(code, sites)) {
      Warning warning = lint::static_conditional_child(start, len);
      if (session.lint == config::LintLevel::Error) return std::unexpected(CompileError::from(warning));
      session.warnings.push_back(std::move(warning));
    }
    if (auto compiled = compile_hole(unit, inner); !compiled) return compiled;
    // Only an expression holding both words can hold "x and nil"; the
    // check parses the expression, so the rest are not handed to it.
    std::string stand_ins;
    std::string_view compiled = code;
    if (has_markup && inner.walked) {
      stand_ins = with_stand_ins(unit, inner);
      compiled = stand_ins;
    } else if (auto found = unit.holes.compiled.find(&inner); found != unit.holes.compiled.end()) {
      compiled = found->second;
    }
    bool may_have_and_nil = compiled.find("and") != std::string::npos && compiled.find("nil") != std::string::npos;
    if (auto error = may_have_and_nil ? lint::check_conditional_child(compiled, start, len) : std::nullopt) {
      return std::unexpected(CompileError::from(*error));
    }
  }
  return {};
}

Step check_fragment(Unit& unit, const std::vector<ast::Child>& children) {
  for (const ast::Child& child : children) {
    if (const auto* text_child = std::get_if<ast::Child::Text>(&child.kind)) {
      return std::unexpected(
          CompileError{"a fragment cannot hold text",
                       fmt::format("a fragment is a plain table, so there is no element for the text to belong to; "
                                   "wrap it in one, as <TextLabel>{}</TextLabel>",
                                   text_child->text),
                       unit.base + text_child->start, text_child->end - text_child->start});
    }
  }
  return check_children(unit, children);
}

Step check_element(Unit& unit, const ast::Element& element) {
  for (const ast::Attribute& attribute : element.attributes) {
    const ast::Inner* inner = attribute.hole();
    if (inner == nullptr) continue;
    if (auto compiled = compile_hole(unit, *inner); !compiled) return compiled;
  }
  return check_children(unit, element.children);
}

// Compiles what is nested in the holes of `node`, checking as it goes.
Step check_node(Unit& unit, const ast::Node& node) {
  Session& session = unit.session;
  if (session.depth >= markup::parser::MAX_DEPTH) {
    return std::unexpected(CompileError{"markup is nested too deeply", std::nullopt, unit.base + node.start(), 0});
  }
  ++session.depth;
  Step compiled = std::holds_alternative<ast::Element>(node.kind)
                      ? check_element(unit, std::get<ast::Element>(node.kind))
                      : check_fragment(unit, std::get<ast::Fragment>(node.kind).children);
  --session.depth;
  return compiled;
}

// Compiles `text`, which begins at offset `base` of the file: the whole file,
// or the code of a hole. Whatever it reports points into the file.
std::expected<std::string, CompileError> splice(Session& session, std::string_view text, std::size_t base,
                                                Markups markups) {
  Unit unit(session, text, base);
  backend::context::EmitContext& context = unit.context;
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  std::size_t copied = 0;

  while (auto next = markups.next()) {
    if (!*next) return std::unexpected(shifted(from_failure(next->error()), base));
    markup::walk::Markup* markup = **next;

    if (auto nested = check_node(unit, markup->node); !nested) {
      return std::unexpected(std::move(nested.error()));
    }
    out.append(text, copied, markup->start - copied);
    auto generated = session.backend.emit_to(markup->node, context, out);
    take_errors(unit);
    if (!generated) return std::unexpected(shifted(CompileError::from(generated.error()), base));
    session.helpers.uses_factory |= context.uses_factory;
    session.helpers.needs_read |= context.needs_read;
    session.helpers.needs_merge |= context.needs_merge;
    copied = markup->end;
  }
  out.append(text, copied);
  return out;
}

std::expected<std::string, CompileError> compile_with(Session& session, std::string_view text, std::size_t base) {
  // A hole's code lexes cleanly (the hole was delimited by lexing it), so
  // without a `<` there is nothing to find in it.
  if (!may_hold_markup(text)) return std::string(text);
  return splice(session, text, base, Markups(text, session.depth));
}

// `partial`, when given, receives what was read if an error stops the
// compile.
std::expected<Compiled, CompileError> compile_inner(std::string_view source, const backend::Backend& backend,
                                                    config::Config config, Partial* partial) {
  // The walk of the whole text, kept up to a failure for `partial`.
  std::vector<markup::walk::Markup> parsed;
  {
    markup::walk::Walker walker(source);
    while (auto event = walker.next()) {
      if (!*event) {
        if (partial != nullptr) partial->markup = std::move(parsed);
        return std::unexpected(from_failure(event->error()));
      }
      if (auto* markup = std::get_if<markup::walk::Markup>(&**event)) parsed.push_back(std::move(*markup));
    }
  }
  std::vector<Span> spans;
  spans.reserve(parsed.size());
  for (const auto& markup : parsed) spans.emplace_back(markup.start, markup.end);
  std::string blanked = resolve::blank_tovix_regions(source, spans);

  config::Config settings = config;
  config::LintLevel lint = config.static_conditional_child;
  resolve::Resolver resolver(blanked, std::move(config));

  auto stopped = [&](CompileError error) -> std::expected<Compiled, CompileError> {
    if (partial != nullptr) {
      partial->markup = std::move(parsed);
      partial->bindings = std::move(resolver.bindings);
    }
    return std::unexpected(std::move(error));
  };

  Compiled result;
  imports::HelperUse helpers;
  Session session{backend, resolver, lint, result.warnings, result.errors, helpers};
  auto code = splice(session, source, 0, Markups(parsed));
  if (!code) return stopped(std::move(code.error()));

  auto injected = imports::inject(*code, helpers, resolver.bindings, settings);
  if (!injected) return stopped(CompileError::from(injected.error()));
  result.code = std::move(*injected);
  result.markup = std::move(parsed);
  result.bindings = std::move(resolver.bindings);
  std::stable_sort(result.errors.begin(), result.errors.end(),
                   [](const CompileError& a, const CompileError& b) { return a.offset < b.offset; });
  return result;
}

}  // namespace

std::expected<Compiled, CompileError> compile_recovering(std::string_view source, const backend::Backend& backend,
                                                         config::Config config) {
  return compile_inner(source, backend, std::move(config), nullptr);
}

std::expected<Compiled, CompileError> compile_recovering(std::string_view source, const backend::Backend& backend,
                                                         config::Config config, Partial& partial) {
  return compile_inner(source, backend, std::move(config), &partial);
}

std::expected<std::vector<Span>, CompileError> tovix_spans(std::string_view text) {
  auto parsed = parse_all(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  std::vector<Span> spans;
  spans.reserve(parsed->size());
  for (const auto& markup : *parsed) spans.emplace_back(markup.start, markup.end);
  return spans;
}

}  // namespace tovix::compile
