#pragma once

// Texts whose markup nests inside holes, one level a line. Those that
// compile with a warning a level, and the warned siblings, are the tests'
// (`tovix_testing::COMPILED`, `tovix_testing::warned_siblings`).

#include <cstddef>
#include <string>
#include <string_view>

#include "../compiler/tests/nested_text.h"

namespace tovix_bench {

enum class Nesting {
  ChildHoles,      // <Frame>{ … }</Frame>
  AttributeHoles,  // <Frame Parent={ … }/>
  Fragments,       // <>{ … }</>
  Unclosed,        // <Frame>{ a level a line and nothing after, as typed top-down
};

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

// One element nested `levels` deep, past the compiler's limit: a file it
// refuses, however large.
inline std::string refused(std::size_t levels) { return nested(Nesting::ChildHoles, levels, "local b = "); }

}  // namespace tovix_bench
