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
};

// "return " and one block `depth` levels deep around a <Frame/>.
inline std::string nested(Nesting nesting, std::size_t depth, std::string_view head = "return ") {
  std::string open, close;
  switch (nesting) {
    case Nesting::ChildHoles: open = "<Frame>{", close = "}</Frame>"; break;
    case Nesting::AttributeHoles: open = "<Frame Parent={", close = "}/>"; break;
    case Nesting::Fragments: open = "<>{", close = "}</>"; break;
  }
  std::string text(head);
  for (std::size_t level = 0; level < depth; ++level) text += std::string(level % 8, ' ') + open + "\n";
  text += std::string(depth % 8, ' ') + "<Frame/>\n";
  for (std::size_t level = depth; level-- > 0;) text += std::string(level % 8, ' ') + close + "\n";
  return text;
}

// One element nested `levels` deep, past the compiler's limit: a file it
// refuses, however large.
inline std::string refused(std::size_t levels) { return nested(Nesting::ChildHoles, levels, "local b = "); }

}  // namespace tovix_bench
