/*
 * Turns the text of tovix.toml into a Config and answers naming questions with it.
 * Config::load_reporting reads the file, treats a missing file as default settings, checks UTF-8
 * and hands the text to parse_reporting, which parses the raw tables and then applies lints,
 * build, factory, elements and properties in that order, stopping at the first error. Renames are
 * stored in both directions: class or member to alias drives writing names (written_element,
 * written_member), and alias to class drives resolving them. Casing::apply splits names into
 * words, and resolve_element and resolve_property try it against every class or member, choosing
 * among several matches with preferred.
 */
#include "tovix/config/config.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <fmt/format.h>

#include "tovix/config/raw.h"
#include "tovix/config/suggest.h"
#include "tovix/files.h"
#include "tovix/lexer.h"
#include "tovix/luau/ast.h"
#include "tovix/luau/parser.h"
#include "tovix/roblox/generated.h"
#include "tovix/roblox/roblox.h"
#include "tovix/unicode.h"
#include "tovix/whitespace.h"

namespace tovix::config {
namespace {

constexpr std::string_view PREFIX = "tovix.toml: ";

// Messages built here start with the file name, so a caller can show them as they are.
ConfigError problem(std::string_view message) { return ConfigError{fmt::format("{}{}", PREFIX, message)}; }

// An absent key leaves the default level in place; any value other than the three exact lower-case
// words is an error, so "Warn" is refused.
std::optional<ConfigError> lint_levels(const raw::RawLints& lints, Config& config) {
  if (!lints.static_conditional_child) return std::nullopt;
  const std::string& level = *lints.static_conditional_child;
  if (level == "off") {
    config.static_conditional_child = LintLevel::Off;
  } else if (level == "warn") {
    config.static_conditional_child = LintLevel::Warn;
  } else if (level == "error") {
    config.static_conditional_child = LintLevel::Error;
  } else {
    return problem(fmt::format("[lints] static_conditional_child = \"{}\" is not one of off, warn, error", level));
  }
  return std::nullopt;
}

// The in and out directories are moved over as given; include and exclude replace the defaults
// only when present, while a missing clean becomes false.
void build_settings(raw::RawBuild&& build, Config& config) {
  config.build.in_dir = std::move(build.in);
  config.build.out_dir = std::move(build.out);
  if (build.include) config.build.include = std::move(*build.include);
  if (build.exclude) config.build.exclude = std::move(*build.exclude);
  config.build.clean = build.clean.value_or(false);
}

// Whether `text` holds nothing but whitespace and comments.
bool only_trivia(std::string_view text) {
  // A text that fails to lex is not counted as trivia, so the caller rejects it.
  const auto tokens = lexer::tokenize(text);
  return tokens && std::ranges::none_of(*tokens, [](const lexer::Token& t) { return lexer::is_significant(t.kind); });
}

// Whether generated code can call the factory: the call that the code
// generator emits must parse as Luau without any error, and as exactly that
// call, the factory's own text being its callee (comments around it aside).
// A clean parse alone would let "f)(g" through, which balances its brackets
// against the probe's and generates code that does not parse.
bool callable(std::string_view create) {
  // The probe calls the factory the way generated code does, create("Frame")({}), inside a
  // parenthesized local value, so that stray brackets in the factory show up as a wrong tree
  // rather than passing.
  constexpr std::string_view BEFORE = "local _ = (";
  std::string probe(BEFORE);
  probe += create;
  probe += "(\"Frame\")({}))";
  const luau::parser::ParseResult parsed = luau::parser::parse(probe);
  // Exactly one statement, one local value, a group holding a call whose callee is itself a call:
  // anything else means the factory's text changed the shape of the probe.
  if (!parsed.errors.empty() || parsed.root == nullptr || parsed.root->body.size != 1) return false;
  const auto* local = parsed.root->body[0]->as<luau::ast::StatLocal>();
  if (local == nullptr || local->values.size != 1) return false;
  const auto* group = local->values[0]->as<luau::ast::ExprGroup>();
  const auto* props_call = group != nullptr ? group->expr->as<luau::ast::ExprCall>() : nullptr;
  const auto* class_call = props_call != nullptr ? props_call->func->as<luau::ast::ExprCall>() : nullptr;
  if (class_call == nullptr) return false;
  // For create "vide.create" the probe is local _ = (vide.create("Frame")({})); BEFORE is 11
  // bytes, so end is 22 and the callee spans 11 to 22, leaving both trivia checks an empty text.
  const luau::ast::Span callee = class_call->func->span;
  const std::size_t end = BEFORE.size() + create.size();
  if (callee.start < BEFORE.size() || callee.end > end || callee.start > callee.end) return false;
  const std::string_view text = probe;
  return only_trivia(text.substr(BEFORE.size(), callee.start - BEFORE.size())) &&
         only_trivia(text.substr(callee.end, end - callee.end));
}

std::optional<ConfigError> factory(const raw::RawFactory& factory, Config& config) {
  if (!factory.create) return std::nullopt;
  // Surrounding whitespace is dropped before the checks and before storing, so the stored factory
  // is the trimmed text.
  const std::string_view create = whitespace::trim(*factory.create);
  if (create.empty()) return problem("[factory] create cannot be empty");
  std::string_view reason;
  if (create.find("..") != std::string_view::npos) {
    // Checked before the probe: as Luau, `a..b` parses as a concatenation.
    reason = "has a `.` with no name beside it";
  } else if (!callable(create)) {
    reason = "is not something tovix can call";
  }
  // Both failed checks share one message, naming the trimmed value and the reason found.
  if (!reason.empty()) {
    return problem(
        fmt::format("[factory] create = \"{}\" {}; it has to name a function, as create, "
                    "vide.create, or scope:New",
                    create, reason));
  }
  config.create = std::string(create);
  return std::nullopt;
}

std::optional<ConfigError> casing(std::string_view table, std::string_view value, Casing& casing) {
  if (auto parsed = Casing::parse(value)) {
    casing = *parsed;
    return std::nullopt;
  }
  return problem(
      fmt::format("[{}] all = \"{}\" is not one of PascalCase, camelCase, snake_case, flatcase", table, value));
}

// Two passes: the `all` casing is set first, wherever the key sits, and only then is every other
// key checked as a class name.
std::optional<ConfigError> elements(const raw::Entries<std::string>& entries, Config& config) {
  for (const auto& [key, value] : entries) {
    if (key == "all") {
      if (auto error = casing("elements", value, config.element_casing)) return error;
    }
  }
  for (const auto& [class_name, alias] : entries) {
    if (class_name == "all") continue;
    if (!roblox::is_class(class_name)) {
      return problem(
          fmt::format("[elements] {} is not a creatable Roblox class{}", class_name, suggest_class(class_name)));
    }
    // An alias already claimed by another class is refused; the message names the class that
    // claimed it first.
    if (auto it = config.element_aliases.find(alias); it != config.element_aliases.end()) {
      return problem(fmt::format("[elements] {} and {} both claim the alias \"{}\"", it->second, class_name, alias));
    }
    // Both directions are stored: alias to class for resolving what the source writes, class to
    // alias for writing the name back.
    config.element_aliases.emplace(alias, class_name);
    config.element_renames.emplace(class_name, alias);
  }
  return std::nullopt;
}

// Any record counts, creatable or not.
bool is_member_of_any_class(std::string_view member) {
  // Scans every generated class record's properties and events until a match is found.
  return std::any_of(roblox::generated::CLASSES.begin(), roblox::generated::CLASSES.end(),
                     [&](const roblox::generated::ClassInfo& record) {
                       return std::find(record.properties.begin(), record.properties.end(), member) !=
                                  record.properties.end() ||
                              std::find(record.events.begin(), record.events.end(), member) != record.events.end();
                     });
}

// "; did you mean A?" or "; did you mean A, B or C?"; empty without suggestions.
std::string member_hint(const std::vector<std::string_view>& suggestions) {
  // For {"Size", "Position", "Text"} the result is "; did you mean Size, Position or Text?".
  if (suggestions.empty()) return {};
  if (suggestions.size() == 1) return fmt::format("; did you mean {}?", suggestions.front());
  std::string head;
  for (std::size_t i = 0; i + 1 < suggestions.size(); ++i) {
    if (i > 0) head += ", ";
    head += suggestions[i];
  }
  return fmt::format("; did you mean {} or {}?", head, suggestions.back());
}

// `all` is looked up first so its casing is set before the other keys; a string value is a rename
// for every class and needs the name to be a member of some class, while a table holds one class's
// renames.
std::optional<ConfigError> properties(const raw::Entries<raw::PropertyEntry>& entries, Config& config) {
  const auto is_all = [](const auto& entry) { return entry.first == "all"; };
  if (auto all = std::find_if(entries.begin(), entries.end(), is_all); all != entries.end()) {
    // A table under `all` is no casing and is ignored altogether.
    if (const auto* value = std::get_if<std::string>(&all->second)) {
      if (auto error = casing("properties", *value, config.property_casing)) return error;
    }
  }
  for (const auto& [key, entry] : entries) {
    if (key == "all") continue;
    if (const auto* alias = std::get_if<std::string>(&entry)) {
      if (!is_member_of_any_class(key)) {
        return problem(fmt::format("[properties] {} is not a property or event of any Roblox class{}", key,
                                   suggest_member_anywhere(key)));
      }
      config.property_renames.emplace(key, *alias);
      continue;
    }
    // Any entry that is not a string is taken as a table of member aliases.
    const auto& members = std::get<raw::Entries<std::string>>(entry);
    if (!roblox::is_class(key))
      return problem(fmt::format("[properties.{}] is not a creatable Roblox class{}", key, suggest_class(key)));
    // Every member is checked before the table is stored, so one unknown member rejects the whole
    // table.
    for (const auto& [member, alias] : members) {
      if (!roblox::has_property(key, member) && !roblox::is_event(key, member)) {
        return problem(fmt::format("[properties.{}] {} has no property or event named {}{}", key, key, member,
                                   member_hint(roblox::closest_members(key, member))));
      }
    }
    config.class_property_renames.emplace(key, NameMap(members.begin(), members.end()));
  }
  return std::nullopt;
}

// A character of a name with the classes that decide word starts.
struct NameChar {
  unicode::Char c;
  bool lower = false;
  bool upper = false;
  bool numeric = false;
};

NameChar classify(const unicode::Char& c) {
  // An invalid character gets none of the classes, so it neither starts a word nor counts as the
  // letter before one.
  if (!c.valid) return {c};
  return {c, unicode::is_lowercase(c.value), unicode::is_uppercase(c.value), unicode::is_numeric(c.value)};
}

}  // namespace

// Names must match exactly, case included.
std::optional<Casing> Casing::parse(std::string_view text) {
  if (text == "PascalCase") return Casing::PascalCase;
  if (text == "camelCase") return Casing::CamelCase;
  if (text == "snake_case") return Casing::SnakeCase;
  if (text == "flatcase") return Casing::FlatCase;
  return std::nullopt;
}

// PascalCase returns the name unchanged and flatcase only lowers it; camelCase and snake_case
// share the word splitting below.
std::string Casing::apply(std::string_view name) const {
  switch (value_) {
    case PascalCase: return std::string(name);
    case FlatCase: return unicode::to_lower(name);
    case CamelCase:
    case SnakeCase: break;
  }
  std::string out;
  out.reserve(name.size() + name.size() / 2);
  if (name.empty()) return out;
  // Roblox names are ASCII: the same rule on bytes, without decoding.
  if (std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = name[i];
      // For "UIListLayout": the first 'L' follows capital 'I' and precedes lower 'i', and the
      // second follows lower 't', so both start words; snake_case gives "ui_list_layout" and
      // camelCase "uiListLayout".
      const bool word_start = i > 0 && (((lower(name[i - 1]) || digit(name[i - 1])) && upper(c)) ||
                                        (upper(name[i - 1]) && upper(c) && i + 1 < name.size() && lower(name[i + 1])));
      if (word_start && value_ == SnakeCase) out.push_back('_');
      // In camelCase a word's first letter keeps its case, a capital at every word start; every
      // other capital is lowered, and digits and other bytes pass unchanged.
      out.push_back(word_start && value_ == CamelCase ? c : upper(c) ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
  }
  // One pass with one character of lookahead: a word starts at a capital
  // after a lower-case letter or digit, or at the last capital of a run when
  // a lower-case letter follows.
  NameChar prev;
  // The name is known to be non-empty here, so offset 0 holds a character; the loop ends once no
  // byte follows the current one.
  NameChar cur = classify(unicode::decode_at(name, 0));
  for (bool first = true;; first = false) {
    const std::size_t after = cur.c.offset + cur.c.length;
    const bool has_next = after < name.size();
    const NameChar next = has_next ? classify(unicode::decode_at(name, after)) : NameChar{};
    const bool word_start =
        !first && (((prev.lower || prev.numeric) && cur.upper) || (prev.upper && cur.upper && has_next && next.lower));
    if (word_start && value_ == SnakeCase) out.push_back('_');
    if (word_start && value_ == CamelCase)
      unicode::append_upper(out, cur.c, name);
    else
      unicode::append_lower(out, cur.c, name);
    if (!has_next) break;
    prev = cur;
    cur = next;
  }
  return out;
}

std::expected<Config, ConfigError> Config::load(const std::filesystem::path& directory) {
  return load_reporting(directory / "tovix.toml");
}

std::expected<Config, ConfigError> Config::load_reporting(const std::filesystem::path& path) {
  const auto read_error = [&](int error) {
    return std::unexpected(ConfigError{fmt::format("{}: {}", path.string(), std::system_category().message(error))});
  };
  // Reading is capped at MAX_FILE_SIZE; a larger file is reported with its limit in MiB, rounded
  // down by the shift.
  auto read = files::read(path, {.max_bytes = MAX_FILE_SIZE});
  if (!read) {
    const files::ReadError& error = read.error();
    if (error.kind == files::ReadError::Kind::TooLarge)
      return std::unexpected(
          problem(fmt::format("the file is larger than {} MiB ({} bytes)", MAX_FILE_SIZE >> 20, MAX_FILE_SIZE)));
    // A missing file is not an error: it yields a Config with every default.
    if (error.kind == files::ReadError::Kind::System && error.code == ENOENT) return Config{};
    return read_error(error.code);
  }
  const std::string& text = *read;
  if (!unicode::is_valid_utf8(text))
    return std::unexpected(ConfigError{fmt::format("{}: stream did not contain valid UTF-8", path.string())});
  return parse_reporting(text);
}

// The first error ends parsing and no part of the config is returned with it.
std::expected<Config, ConfigError> Config::parse_reporting(std::string_view text) {
  auto parsed = raw::parse(text);
  if (!parsed) return std::unexpected(problem(parsed.error().message));
  raw::RawConfig& raw = *parsed;
  Config config;
  if (auto error = lint_levels(raw.lints, config)) return std::unexpected(std::move(*error));
  build_settings(std::move(raw.build), config);
  if (auto error = factory(raw.factory, config)) return std::unexpected(std::move(*error));
  if (auto error = elements(raw.elements, config)) return std::unexpected(std::move(*error));
  if (auto error = properties(raw.properties, config)) return std::unexpected(std::move(*error));
  return config;
}

// Without a rename the given class name is returned, so the view refers either to this config's
// map or to the argument.
std::string_view Config::element_name(std::string_view class_name) const {
  auto it = element_renames.find(class_name);
  return it != element_renames.end() ? std::string_view(it->second) : class_name;
}

// The class's own table wins over the table for every class; without either, the member is
// returned as given.
std::string_view Config::property_name(std::string_view class_name, std::string_view member) const {
  if (auto cls = class_property_renames.find(class_name); cls != class_property_renames.end()) {
    if (auto it = cls->second.find(member); it != cls->second.end()) return it->second;
  }
  auto it = property_renames.find(member);
  return it != property_renames.end() ? std::string_view(it->second) : member;
}

// Under PascalCase the first candidate is returned unchecked. Otherwise each candidate is resolved
// back and kept only if it names this same class, so a cased name that resolves to another class
// is passed over; when none round-trips the result is empty.
std::optional<std::string> Config::written_element(std::string_view class_name) const {
  std::vector<std::string> candidates;
  if (const std::string_view alias = element_name(class_name); alias != class_name) {
    candidates.emplace_back(alias);
  } else if (element_casing != Casing::PascalCase) {
    candidates.push_back(element_casing.apply(class_name));
    candidates.emplace_back(class_name);
  } else {
    candidates.emplace_back(class_name);
  }
  if (element_casing == Casing::PascalCase) return std::move(candidates.front());
  for (std::string& candidate : candidates) {
    const auto resolved = resolve_element(candidate);
    if (resolved && resolved->has_value() && **resolved == class_name) return std::move(candidate);
  }
  return std::nullopt;
}

std::string Config::written_member(std::string_view class_name, std::string_view member) const {
  const std::string_view alias = property_name(class_name, member);
  // An alias wins; otherwise the casing applies, which under PascalCase leaves the member as it
  // is.
  return alias != member ? std::string(alias) : property_casing.apply(member);
}

// An empty optional means the name is neither an alias nor a cased class name. Order: aliases,
// refusal of a renamed class's own name, then cased matches among creatable classes without an
// alias.
std::expected<std::optional<std::string>, RenamedError> Config::resolve_element(std::string_view name) const {
  if (auto it = element_aliases.find(name); it != element_aliases.end()) return it->second;
  // A class that has an alias cannot be written by its class name; the message points to the
  // alias.
  if (auto it = element_renames.find(name); it != element_renames.end() && it->second != name)
    return std::unexpected(RenamedError{fmt::format("<{}> was renamed by tovix.toml; use <{}>", name, it->second)});
  if (element_casing == Casing::PascalCase) return std::nullopt;
  std::vector<std::string_view> candidates;
  for (std::string_view class_name : roblox::creatable_classes()) {
    if (!element_renames.contains(class_name) && element_casing.apply(class_name) == name)
      candidates.push_back(class_name);
  }
  if (auto chosen = preferred(candidates)) return std::string(*chosen);
  // Reached only when no cased name matched: under snake_case, writing <TextLabel> is refused with
  // "use <text_label>".
  if (roblox::is_class(name)) {
    return std::unexpected(
        RenamedError{fmt::format("<{}> was renamed by [elements] all; use <{}>", name, element_casing.apply(name))});
  }
  return std::nullopt;
}

std::expected<std::string, RenamedError> Config::resolve_property(std::string_view class_name,
                                                                  std::string_view attribute) const {
  // The renames that apply to this class, its own table overriding the global one.
  std::map<std::string_view, std::string_view> renames;
  for (const auto& [member, alias] : property_renames) renames[member] = alias;
  if (auto cls = class_property_renames.find(class_name); cls != class_property_renames.end()) {
    for (const auto& [member, alias] : cls->second) renames[member] = alias;
  }
  // An attribute that is some member's alias maps back to that member; iteration is by member
  // name, so if two members share an alias the first in byte order wins.
  for (const auto& [member, alias] : renames) {
    if (alias == attribute) return std::string(member);
  }
  // The original name of a renamed member is refused, pointing to its alias.
  if (auto it = renames.find(attribute); it != renames.end() && it->second != attribute)
    return std::unexpected(RenamedError{fmt::format("{} was renamed by tovix.toml; use {}", attribute, it->second)});
  // Under another casing, each property and event without a rename whose cased form equals the
  // attribute is a candidate.
  if (property_casing != Casing::PascalCase) {
    std::vector<std::string_view> candidates;
    const auto collect = [&](roblox::Members members) {
      for (std::string_view member : members) {
        if (!renames.contains(member) && property_casing.apply(member) == attribute) candidates.push_back(member);
      }
    };
    collect(roblox::properties(class_name));
    collect(roblox::events(class_name));
    if (auto chosen = preferred(candidates)) return std::string(*chosen);
    if (roblox::has_property(class_name, attribute) || roblox::is_event(class_name, attribute)) {
      return std::unexpected(RenamedError{
          fmt::format("{} was renamed by [properties] all; use {}", attribute, property_casing.apply(attribute))});
    }
  }
  // Otherwise the attribute is returned as written, whether or not the class has such a member.
  return std::string(attribute);
}

// Deprecated names are dropped only when at least one candidate is not deprecated; remaining ties
// go to the first in byte order, so {"B", "A"} gives "A". The vector is changed in place.
std::optional<std::string_view> preferred(std::vector<std::string_view>& candidates) {
  if (candidates.size() >= 2 &&
      !std::all_of(candidates.begin(), candidates.end(), [](std::string_view c) { return roblox::is_deprecated(c); })) {
    std::erase_if(candidates, [](std::string_view c) { return roblox::is_deprecated(c); });
  }
  if (candidates.size() >= 2) std::sort(candidates.begin(), candidates.end());
  if (candidates.empty()) return std::nullopt;
  return candidates.front();
}

}  // namespace tovix::config
