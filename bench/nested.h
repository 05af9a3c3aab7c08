#pragma once

// Texts whose markup nests inside holes, one level a line.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovix_bench {

enum class Nesting {
  ChildHoles,      // <Frame>{ … }</Frame>
  AttributeHoles,  // <Frame Parent={ … }/>
  Fragments,       // <>{ … }</>
  Unclosed,        // <Frame>{ a level a line and nothing after, as typed top-down
};

// A head with the factory in scope, so that the text compiles and each
// child hole holding markup draws the static-conditional-child warning.
inline constexpr std::string_view COMPILED = "local create = require(script.create)\nreturn ";

// `head` and one block `depth` levels deep around a <Frame/> (none when
// left unclosed).
inline std::string nested(Nesting nesting, std::size_t depth, std::string_view head = "return ") {
  std::string open, close;
  switch (nesting) {
    case Nesting::ChildHoles: open = "<Frame>{", close = "}</Frame>"; break;
    case Nesting::AttributeHoles: open = "<Frame Parent={", close = "}/>"; break;
    case Nesting::Fragments: open = "<>{", close = "}</>"; break;
    case Nesting::Unclosed: open = "<Frame>{"; break;
  }
  std::string text(head);
  for (std::size_t level = 0; level < depth; ++level) text += std::string(level % 8, ' ') + open + "\n";
  if (nesting == Nesting::Unclosed) return text;
  text += std::string(depth % 8, ' ') + "<Frame/>\n";
  for (std::size_t level = depth; level-- > 0;) text += std::string(level % 8, ' ') + close + "\n";
  return text;
}

// `count` children that each draw a warning (`{<Frame/>}`), a line each,
// inside one element nested `depth` deep through child holes.
inline std::string warned_siblings(std::size_t depth, std::size_t count) {
  std::string text(COMPILED);
  for (std::size_t level = 0; level < depth; ++level) text += std::string(level % 8, ' ') + "<Frame>{\n";
  text += "<Frame>\n";
  for (std::size_t i = 0; i < count; ++i) text += "{<Frame/>}\n";
  text += "</Frame>\n";
  for (std::size_t level = depth; level-- > 0;) text += std::string(level % 8, ' ') + "}</Frame>\n";
  return text;
}

// One element nested `levels` deep, past the compiler's limit: a file it
// refuses, however large.
inline std::string refused(std::size_t levels) { return nested(Nesting::ChildHoles, levels, "local b = "); }

}  // namespace tovix_bench
