#include "tovix/backend/vide.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "tovix/backend/writer.h"
#include "tovix/resolve.h"
#include "tovix/roblox/roblox.h"

namespace tovix::backend::vide {

namespace {

namespace ast = markup::ast;
using Result = std::expected<void, EmitError>;

constexpr std::string_view READ_CALL = "__tovix_read(";

// The code of a hole as the tree holds it, and where the parse found it.
struct Hole {
  std::string_view code;
  const ast::Inner* inner = nullptr;
};

// One entry of a generated table and the source offset it is placed at.
struct Entry {
  enum class Kind { Node, Named, Code, Comment };
  Kind kind = Kind::Code;
  std::size_t offset = 0;
  const ast::Node* node = nullptr;  // Node
  std::string name;                 // Named: the key
  std::string_view text;            // Named: the value without a hole; Comment: copied as is
  std::optional<Hole> hole;         // Named, Code: the hole whose code is the value
  bool text_value = false;          // Named: the Text value, built from `children`
  const std::vector<ast::Child>* children = nullptr;
};

using Table = std::vector<Entry>;

// One argument of the merge call.
struct Group {
  bool spread = false;
  std::size_t index = 0;  // into the tables or the spreads
};

struct Spread {
  Hole hole;
  std::size_t start = 0;
};

EmitError text_error(std::string message, std::string help, std::size_t start, std::size_t name_len) {
  return EmitError{std::move(message), std::move(help), start, name_len + 1};
}

// Literal text for a double-quoted Luau string.
void append_quoted(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
}

// Literal text inside a backtick string.
void append_interpolated(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '`': out += "\\`"; break;
      case '{': out += "\\{"; break;
      case '}': out += "\\}"; break;
      default: out.push_back(c);
    }
  }
}

// Where `__tovix_read(` stands in an output that only grows, searched once
// whatever the nesting: whether the code of a hole holds one is asked for
// each level around it.
class ReadCalls {
 public:
  explicit ReadCalls(std::size_t from) : searched_(from) {}

  [[nodiscard]] bool within(const std::string& out, std::size_t from, std::size_t to) {
    // A call may begin in the text searched before and end in the new text.
    std::size_t at = searched_ >= READ_CALL.size() - 1 ? searched_ - (READ_CALL.size() - 1) : 0;
    for (at = out.find(READ_CALL, at); at != std::string::npos; at = out.find(READ_CALL, at + 1)) {
      if (found_.empty() || at > found_.back()) found_.push_back(at);
    }
    searched_ = out.size();
    auto first = std::lower_bound(found_.begin(), found_.end(), from);
    return first != found_.end() && *first + READ_CALL.size() <= to;
  }

 private:
  std::size_t searched_;
  std::vector<std::size_t> found_;
};

class Generator {
 public:
  // `reads` is shared by the generators of one markup expression and of the
  // markup nested in its holes; `checking` writes no hole.
  Generator(context::EmitContext& context, writer::Writer& writer, ReadCalls& reads, bool checking)
      : ctx_(context), w_(writer), reads_(reads), checking_(checking) {}

  Result node(const ast::Node& node) {
    if (const auto* element = std::get_if<ast::Element>(&node.kind)) return this->element(*element);
    const auto& fragment = std::get<ast::Fragment>(node.kind);
    Table entries;
    child_entries(fragment.children, false, entries);
    return table(entries, fragment.end);
  }

 private:
  Result element(const ast::Element& element) {
    resolve::Resolution resolution = ctx_.resolve(element.name, element.start);
    const auto* class_ = std::get_if<resolve::Resolution::Class>(&resolution.kind);
    const auto* unresolved = std::get_if<resolve::Resolution::Unresolved>(&resolution.kind);
    const bool component = class_ == nullptr && unresolved == nullptr;

    bool has_expression = false, has_text = false, has_node = false;
    std::size_t first_text = 0;
    bool first_text_seen = false;
    for (const ast::Child& child : element.children) {
      bool expression = std::holds_alternative<ast::Child::Expression>(child.kind);
      bool text = std::holds_alternative<ast::Child::Text>(child.kind);
      has_expression |= expression;
      has_text |= text;
      has_node |= std::holds_alternative<ast::Node>(child.kind);
      if ((expression || text) && !first_text_seen) {
        first_text_seen = true;
        first_text = child.start();
      }
    }

    bool text_mode = false;
    if (class_ != nullptr) {
      bool text_property = roblox::has_text_property(class_->name);
      if (has_text && !text_property) {
        return std::unexpected(text_error(fmt::format("<{}> has no Text property", class_->name),
                                          "wrap the text in a <TextLabel>", element.start, class_->name.size()));
      }
      if (has_expression && has_node && text_property) {
        return std::unexpected(
            text_error(fmt::format("<{}> has both an expression child and element children, so it is unclear whether "
                                   "the expression is text or a child",
                                   class_->name),
                       "write it as Text={...} instead", element.start, class_->name.size()));
      }
      text_mode = text_property && (has_text || (has_expression && !has_node));
    }
    if (component && has_text) {
      std::string written = element.name.as_written();
      std::size_t len = written.size();
      return std::unexpected(text_error(fmt::format("<{}> is a component, so it cannot take bare text", written),
                                        "pass the text as a prop instead", element.start, len));
    }

    if (component) {
      w_.push(element.name.as_written());
      w_.push("(");
    } else {
      ctx_.uses_factory = true;
      w_.push(ctx_.factory());
      w_.push("(\"");
      w_.push(class_ != nullptr ? class_->name : unresolved->name);
      w_.push("\")(");
    }

    std::vector<Table> tables(1);
    tables.back().reserve(element.attributes.size() + element.children.size() + 1);
    std::vector<Spread> spreads;
    std::vector<Group> groups;
    for (const ast::Attribute& attribute : element.attributes) {
      if (const auto* spread = std::get_if<ast::Attribute::Spread>(&attribute.kind)) {
        if (!tables.back().empty()) {
          groups.push_back(Group{false, tables.size() - 1});
          tables.emplace_back();
        }
        groups.push_back(Group{true, spreads.size()});
        spreads.push_back(Spread{Hole{spread->code, &spread->inner}, spread->start});
        continue;
      }
      const auto& named = std::get<ast::Attribute::Named>(attribute.kind);
      if (text_mode && named.name == "Text") continue;
      Entry entry;
      entry.kind = Entry::Kind::Named;
      entry.offset = named.start;
      entry.name = class_ != nullptr ? ctx_.resolve_attribute(class_->name, named.name, named.start) : named.name;
      if (const auto* expression = std::get_if<ast::AttributeValue::Expression>(&named.value.kind)) {
        entry.hole = Hole{expression->code, &expression->inner};
      } else if (const auto* literal = std::get_if<ast::AttributeValue::Literal>(&named.value.kind)) {
        entry.text = literal->text;
      } else {
        entry.text = "true";
      }
      tables.back().push_back(std::move(entry));
    }
    Table& last = tables.back();
    std::size_t children_from = last.size();
    child_entries(element.children, text_mode, last);
    if (text_mode) {
      // Among the children at its own place, so that every entry is written
      // in source order and none is pushed below the line it comes from.
      Entry entry;
      entry.kind = Entry::Kind::Named;
      entry.offset = first_text;
      entry.name = "Text";
      entry.text_value = true;
      entry.children = &element.children;
      auto at = std::find_if(last.begin() + static_cast<std::ptrdiff_t>(children_from), last.end(),
                             [&](const Entry& child) { return child.offset > first_text; });
      last.insert(at, std::move(entry));
    }
    if (!tables.back().empty() || groups.empty()) groups.push_back(Group{false, tables.size() - 1});

    auto position = [&](const Group& group) {
      return group.spread ? spreads[group.index].start : tables[group.index].front().offset;
    };
    if (!spreads.empty()) {
      ctx_.needs_merge = true;
      w_.push("__tovix_merge(");
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const Group& group = groups[i];
      if (i > 0) {
        w_.push(",");
        w_.break_or_space(position(groups[i]));
      }
      if (group.spread) {
        if (i == 0) w_.to(spreads[group.index].start);
        if (auto written = push_code(spreads[group.index].hole); !written) return written;
        continue;
      }
      // A table followed by another group closes where that group begins,
      // so that the group is not pushed below its own source line.
      std::size_t end = i + 1 < groups.size() ? position(groups[i + 1]) + 1 : element.end;
      if (auto written = table(tables[group.index], end); !written) return written;
    }
    w_.to(element.end - 1);
    if (!spreads.empty()) w_.push(")");
    w_.push(")");
    return {};
  }

  // Children as table entries, in source order. Text children never become
  // entries (in text mode they are in the Text value), nor do expressions in
  // text mode.
  static void child_entries(const std::vector<ast::Child>& children, bool text_mode, Table& out) {
    for (const ast::Child& child : children) {
      if (const auto* node = std::get_if<ast::Node>(&child.kind)) {
        Entry entry;
        entry.kind = Entry::Kind::Node;
        entry.offset = node->start();
        entry.node = node;
        out.push_back(std::move(entry));
      } else if (const auto* comment = std::get_if<ast::Child::Comment>(&child.kind)) {
        Entry entry;
        entry.kind = Entry::Kind::Comment;
        entry.offset = comment->start;
        entry.text = comment->text;
        out.push_back(std::move(entry));
      } else if (const auto* expression = std::get_if<ast::Child::Expression>(&child.kind);
                 expression != nullptr && !text_mode) {
        Entry entry;
        entry.kind = Entry::Kind::Code;
        entry.offset = expression->start;
        entry.hole = Hole{expression->code, &expression->inner};
        out.push_back(std::move(entry));
      }
    }
  }

  // One table, closed against `end` (the construct's end offset): on the line
  // it ends on as "{ a = 1 }", or with a trailing comma and "}" on that line.
  Result table(const Table& entries, std::size_t end) {
    std::size_t close = end == 0 ? 0 : end - 1;
    if (entries.empty()) {
      if (w_.is_below(close)) {
        w_.push("{");
        w_.to(close);
        w_.push("}");
      } else {
        w_.push("{}");
      }
      return {};
    }

    std::size_t last_value = entries.size();  // the last entry that is not a comment
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].kind != Entry::Kind::Comment) last_value = i;
    }

    w_.push("{");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& entry = entries[i];
      w_.break_or_space(entry.offset);
      switch (entry.kind) {
        case Entry::Kind::Node:
          if (auto written = node(*entry.node); !written) return written;
          break;
        case Entry::Kind::Named:
          w_.push(entry.name);
          w_.push(" = ");
          if (entry.text_value) {
            if (auto written = text_value(*entry.children); !written) return written;
          } else if (entry.hole) {
            if (auto written = push_code(*entry.hole); !written) return written;
          } else {
            w_.push_code(entry.text);
          }
          break;
        case Entry::Kind::Code:
          if (auto written = push_code(*entry.hole); !written) return written;
          break;
        case Entry::Kind::Comment: w_.push_code(entry.text); break;
      }
      if (entry.kind != Entry::Kind::Comment && i != last_value) w_.push(",");
    }

    if (!w_.is_below(close)) {
      w_.push(" }");
    } else {
      if (last_value != entries.size()) w_.push(",");
      w_.to(close);
      w_.push("}");
    }
    return {};
  }

  // The value of the Text prop built from an element's text and expression
  // children, in source order.
  Result text_value(const std::vector<ast::Child>& children) {
    std::size_t parts = 0;
    std::size_t expressions = 0;
    const ast::Child::Expression* only = nullptr;
    for (const ast::Child& child : children) {
      if (const auto* expression = std::get_if<ast::Child::Expression>(&child.kind)) {
        ++parts;
        ++expressions;
        only = expression;
      } else if (std::holds_alternative<ast::Child::Text>(child.kind)) {
        ++parts;
      }
    }
    if (parts == 1 && expressions == 1) {
      const std::size_t from = w_.out.size();
      auto line_comment = code(Hole{only->code, &only->inner});
      if (!line_comment) return std::unexpected(std::move(line_comment.error()));
      if (!checking_ && !ctx_.needs_read && reads_.within(w_.out, from, w_.out.size())) ctx_.needs_read = true;
      if (*line_comment) w_.end_line_comment();
      return {};
    }

    std::string value;
    if (expressions > 0) {
      ctx_.needs_read = true;
      w_.push("function() return `");
      for (const ast::Child& child : children) {
        if (const auto* expression = std::get_if<ast::Child::Expression>(&child.kind)) {
          w_.push("{__tovix_read(");
          auto line_comment = code(Hole{expression->code, &expression->inner});
          if (!line_comment) return std::unexpected(std::move(line_comment.error()));
          // A line comment at the end of the code would swallow the rest of
          // the string; its own line break ends it.
          w_.push(*line_comment ? "\n)}" : ")}");
        } else if (const auto* text = std::get_if<ast::Child::Text>(&child.kind)) {
          value.clear();
          append_interpolated(value, text->text);
          w_.push(value);
        }
      }
      w_.push("` end");
    } else {
      value = "\"";
      for (const ast::Child& child : children) {
        if (const auto* text = std::get_if<ast::Child::Text>(&child.kind)) append_quoted(value, text->text);
      }
      value += "\"";
      w_.push(value);
    }
    return {};
  }

  // A hole's code as `Writer::push_code` writes code.
  Result push_code(const Hole& hole) {
    auto line_comment = code(hole);
    if (!line_comment) return std::unexpected(std::move(line_comment.error()));
    if (*line_comment) w_.end_line_comment();
    return {};
  }

  // Writes a hole's code, compiled where the pipeline asks for it; true when
  // it ends in a line comment. Nothing is written while checking.
  std::expected<bool, EmitError> code(const Hole& hole) {
    if (checking_) return false;
    const context::Holes* holes = ctx_.holes;
    if (holes == nullptr || hole.inner == nullptr) {
      w_.push(hole.code);
      return writer::ends_in_line_comment(hole.code);
    }
    const ast::Inner& inner = *hole.inner;
    if (!inner.walked) {
      auto compiled = holes->compiled.find(&inner);
      std::string_view text = compiled != holes->compiled.end() ? std::string_view(compiled->second) : hole.code;
      w_.push(text);
      return writer::ends_in_line_comment(text);
    }
    return stream(inner);
  }

  // The code of a walked hole from the source, its markup generated in
  // place by writers of its own, as the code compiled alone would read.
  // Its text outside the markup is read once here, and nothing written for
  // the markup is read again, so nesting costs each level its own length.
  std::expected<bool, EmitError> stream(const ast::Inner& inner) {
    const std::string_view source = ctx_.source;
    const std::size_t base = ctx_.line_of(inner.start);
    std::size_t line = 0;
    std::size_t copied = inner.start;
    auto copy_to = [&](std::size_t to) {
      const std::string_view piece = source.substr(copied, to - copied);
      w_.out.append(piece);
      line += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
      copied = to;
    };
    const bool quiet = ctx_.quiet;
    ctx_.quiet = true;
    for (const ast::Node& nested : inner.markup) {
      copy_to(nested.start());
      writer::Writer writer(w_.out, ctx_, line, base);
      Generator generator(ctx_, writer, reads_, false);
      if (auto written = generator.node(nested); !written) {
        ctx_.quiet = quiet;
        return std::unexpected(std::move(written.error()));
      }
      line = writer.line;
      copied = nested.end();
    }
    ctx_.quiet = quiet;
    // Generated code ends in a bracket; only code after the last markup can
    // end in a comment.
    const std::size_t tail = copied;
    copy_to(inner.end);
    w_.line += line;
    if (!inner.markup.empty() && tail == inner.end) return false;
    return writer::ends_in_line_comment(source.substr(tail, inner.end - tail));
  }

  context::EmitContext& ctx_;
  writer::Writer& w_;
  ReadCalls& reads_;
  bool checking_ = false;
};

}  // namespace

std::string_view Vide::name() const { return "vide"; }

std::expected<std::string, EmitError> Vide::emit(const markup::ast::Node& node, context::EmitContext& context) const {
  std::string out;
  if (auto written = emit_to(node, context, out); !written) return std::unexpected(std::move(written.error()));
  return out;
}

std::expected<void, EmitError> Vide::emit_to(const markup::ast::Node& node, context::EmitContext& context,
                                             std::string& out) const {
  writer::Writer writer(out, context, context.line_of(node.start()), 0);
  ReadCalls reads(out.size());
  return Generator(context, writer, reads, false).node(node);
}

std::expected<void, EmitError> Vide::check(const markup::ast::Node& node, context::EmitContext& context) const {
  writer::Writer writer(context, context.line_of(node.start()));
  ReadCalls reads(0);
  return Generator(context, writer, reads, true).node(node);
}

}  // namespace tovix::backend::vide
