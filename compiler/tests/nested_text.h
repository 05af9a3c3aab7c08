#pragma once

// Texts whose markup nests through child holes, for the tests of what
// nesting costs.

#include <cstddef>
#include <string>

namespace tovix_testing {

// One element nested `levels` deep through its child holes, a level a line.
inline std::string nested(std::size_t levels) {
  std::string text = "local b = ";
  for (std::size_t level = 0; level < levels; ++level) text += std::string(level % 8, ' ') + "<Frame>{\n";
  text += "<Frame/>\n";
  for (std::size_t level = levels; level-- > 0;) text += std::string(level % 8, ' ') + "}</Frame>\n";
  return text;
}

}  // namespace tovix_testing
