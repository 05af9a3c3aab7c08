/*
 * Out-of-line members of the markup syntax tree. Span accessors read start and end from whichever
 * alternative a variant holds, `as_written` rebuilds an element name's spelling, `hole` finds an
 * attribute's hole, and equality is written by hand for the recursive types. Each accessor chooses
 * at compile time between a member function and a plain field, so `Child` can reach its `Node`
 * alternative, whose span is itself a visit.
 */
#include "tovix/markup/ast.h"

namespace tovix::markup::ast {

namespace {

// The span fields of whichever alternative a variant holds.
template <class Variant>
std::size_t start_of(const Variant& kind) {
  return std::visit(
      [](const auto& item) -> std::size_t {
        // The `Node` alternative of `Child` exposes `start()` as a method; every other alternative
        // stores `start` as a field.
        if constexpr (requires { item.start(); }) {
          return item.start();
        } else {
          return item.start;
        }
      },
      kind);
}

template <class Variant>
std::size_t end_of(const Variant& kind) {
  return std::visit(
      [](const auto& item) -> std::size_t {
        if constexpr (requires { item.end(); }) {
          return item.end();
        } else {
          return item.end;
        }
      },
      kind);
}

}  // namespace

std::string ElementName::as_written() const {
  if (const auto* simple = std::get_if<Simple>(&kind)) return simple->text;
  std::string out;
  // Not `Simple`, so the variant holds `Dotted`; parts {"ui", "Button"} join to "ui.Button".
  for (const std::string& part : std::get<Dotted>(kind).parts) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

// Written out rather than defaulted: the tree is recursive (element, child,
// node), and some compilers loop on defaulted comparisons through it.
bool operator==(const Element& a, const Element& b) {
  // Spans are compared too, so identical markup at different offsets is unequal.
  return a.name == b.name && a.attributes == b.attributes && a.children == b.children && a.start == b.start &&
         a.end == b.end;
}

bool operator==(const Fragment& a, const Fragment& b) {
  return a.children == b.children && a.start == b.start && a.end == b.end;
}

bool operator==(const Node& a, const Node& b) { return a.kind == b.kind; }

bool operator==(const Child& a, const Child& b) { return a.kind == b.kind; }

std::size_t Attribute::start() const { return start_of(kind); }
std::size_t Attribute::end() const { return end_of(kind); }
const Inner* Attribute::hole() const {
  if (const auto* spread = std::get_if<Spread>(&kind)) return &spread->inner;
  // Not a spread, so it is `Named`; only a braced value carries a hole.
  const auto* value = std::get_if<AttributeValue::Expression>(&std::get<Named>(kind).value.kind);
  return value != nullptr ? &value->inner : nullptr;
}
std::size_t Node::start() const { return start_of(kind); }
std::size_t Node::end() const { return end_of(kind); }
std::size_t Child::start() const { return start_of(kind); }
std::size_t Child::end() const { return end_of(kind); }

}  // namespace tovix::markup::ast
