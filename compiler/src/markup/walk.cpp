/*
 * Pulls Luau tokens from the lexer and feeds each to the markup scanner. Where the scanner reports
 * a markup start, the markup is parsed whole, the scanner is resumed past it, and one `Markup`
 * event is returned. The first lex or parse failure sets `failed_`, after which every call returns
 * none.
 */
#include "tovix/markup/walk.h"

namespace tovix::markup::walk {

std::optional<std::expected<Event, Failure>> Walker::next() {
  if (failed_) return std::nullopt;
  auto token = lexer_.next_token();
  if (!token) return std::nullopt;
  if (!*token) {
    failed_ = true;
    return std::unexpected(Failure{std::move(token->error())});
  }
  if (!scanner_.feed(**token, lexer_)) return Event{**token};
  return markup((*token)->start);
}

std::optional<std::expected<Event, Failure>> Walker::markup(std::size_t start) {
  std::optional<std::expected<Event, Failure>> out;
  if (fails_ != nullptr && (*fails_)(start)) {
    failed_ = true;
    out.emplace(std::unexpect, std::in_place_type<parser::ParseError>,
                parser::ParseError{"markup does not parse", start});
    return out;
  }
  parser::Parser parser =
      outer_ != nullptr ? parser::Parser(lexer_.text, start, *outer_) : parser::Parser(lexer_.text, start, depth_);
  auto node = parser.parse_node();
  if (!node) {
    failed_ = true;
    out.emplace(std::unexpect, std::in_place_type<parser::ParseError>, std::move(node.error()));
    return out;
  }
  // Moving both lexer and scanner to the parser's end keeps the markup's bytes out of the token
  // stream.
  scanner_.resume(lexer_, parser.pos);
  out.emplace(std::in_place, std::in_place_type<Markup>,
              Markup{std::move(*node), start, parser.pos, scanner_.carried()});
  return out;
}

}  // namespace tovix::markup::walk
