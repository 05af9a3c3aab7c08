/*
 * `push` counts the line feeds it appends. `to` pads with line feeds and the target line's
 * indentation. `ends_in_line_comment` lexes copied code to decide whether a line break must follow
 * it.
 */
#include "tovix/backend/writer.h"

#include <cstring>
#include <optional>

#include "tovix/lexer.h"

namespace tovix::backend::writer {

void Writer::push(std::string_view text) {
  out.append(text);
  for (const char *at = text.data(), *end = at + text.size();;) {
    at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
    if (at == nullptr) break;
    ++line;
    ++at;
  }
}

bool ends_in_line_comment(std::string_view code) {
  std::size_t line_start = code.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  // Without "--" on the last line no comment can end the code, so the lexer is not run.
  if (code.find("--", line_start) == std::string_view::npos) return false;

  lexer::Lexer lexer(code);
  std::optional<lexer::Token> last;
  while (auto token = lexer.next_token()) {
    if (!*token) return false;
    last = **token;
  }
  if (!last || last->kind != lexer::TokenKind::Comment || last->end != code.size()) return false;
  std::string_view body = last->text(code).substr(2);
  // A body of "[", any "=", then "[" is a block comment and answers no. "[" or "[=" without the
  // second bracket still runs to the line end.
  if (!body.starts_with('[')) return true;
  std::size_t level = body.find_first_not_of('=', 1);
  return level == std::string_view::npos || body[level] != '[';
}

void Writer::push_code(std::string_view code) {
  push(code);
  if (ends_in_line_comment(code)) end_line_comment();
}

void Writer::end_line_comment() {
  out.push_back('\n');
  ++line;
  out.append(ctx.indent_of(line + base));
}

bool Writer::to(std::size_t offset) {
  if (!is_below(offset)) return false;
  std::size_t target = ctx.line_of(offset) - base;
  // is_below makes the target greater than `line`, so at least one line feed is added.
  out.append(target - line, '\n');
  out.append(ctx.indent_of(target + base));
  line = target;
  return true;
}

void Writer::break_or_space(std::size_t offset) {
  if (!to(offset)) out.push_back(' ');
}

}  // namespace tovix::backend::writer
