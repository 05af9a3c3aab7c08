#pragma once

// The output buffer of a code generator that keeps generated code on the
// source lines of the markup it comes from. Pieces placed in source order with
// `to` or `break_or_space` begin on the output line whose number is their
// source line, indented like it; everything else is `push`ed, and line feeds
// enter only to catch up with a source line or inside a copied text.

#include <cstddef>
#include <string>
#include <string_view>

#include "tovix/backend/context.h"

namespace tovix::backend::writer {

struct Writer {
 private:
  std::string own_;

 public:
  std::string& out;
  const context::EmitContext& ctx;
  // The line on which the end of `out` stands, counted from `base`.
  std::size_t line = 0;
  // The context's line that is this writer's line 0. A hole's code is
  // written by a writer of its own, as if compiled alone: its lines count
  // from the line its code starts on, and what comes before it in `out`
  // is not looked at.
  std::size_t base = 0;

  // A writer with an output of its own.
  Writer(const context::EmitContext& context, std::size_t start_line) : out(own_), ctx(context), line(start_line) {}
  // A writer appending to `output`.
  Writer(std::string& output, const context::EmitContext& context, std::size_t start_line, std::size_t base_line)
      : out(output), ctx(context), line(start_line), base(base_line) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Appends `text`; `line` grows by the line feeds in it.
  void push(std::string_view text);

  // Appends copied Luau code (or comment) like `push`. Code whose last line
  // ends in a line comment gets a line break and the next line's indentation
  // after it, so that nothing written after it is commented out; its source
  // has that line break before the hole closes, so the line stays in step.
  void push_code(std::string_view code);

  // What `push_code` adds after code that ends in a line comment: the line
  // break and the next line's indentation.
  void end_line_comment();

  // Moves down to the line of `offset`: the missing line feeds, then that
  // line's indentation. True when it moved; an offset on the current line or
  // above leaves `out` unchanged (the writer never moves up).
  bool to(std::size_t offset);

  // Whether `offset` lies on a line below the writer's.
  [[nodiscard]] bool is_below(std::size_t offset) const { return ctx.is_below(offset, line + base); }

  // `to`, and one blank when that did not move.
  void break_or_space(std::size_t offset);
};

// Whether Luau `code` ends inside a line comment (one that runs to the end of
// the text). Code that does not lex answers no.
[[nodiscard]] bool ends_in_line_comment(std::string_view code);

}  // namespace tovix::backend::writer
