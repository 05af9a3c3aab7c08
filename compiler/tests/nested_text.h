#pragma once

// Texts whose markup nests through holes, for the tests of what nesting
// costs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tovix_testing {

// One element nested `levels` deep through its child holes, a level a line.
inline std::string nested(std::size_t levels) {
  std::string text = "local b = ";
  for (std::size_t level = 0; level < levels; ++level) text += std::string(level % 8, ' ') + "<Frame>{\n";
  text += "<Frame/>\n";
  for (std::size_t level = levels; level-- > 0;) text += std::string(level % 8, ' ') + "}</Frame>\n";
  return text;
}

// A head that puts the factory in scope: the markup after it compiles, and
// every child hole holding markup draws the static-conditional-child warning.
inline constexpr std::string_view COMPILED = "local create = f\nlocal b = ";

// `count` children that each draw a warning, a line each, inside one element
// nested `levels` deep through child holes (each level warned too).
inline std::string warned_siblings(std::size_t levels, std::size_t count) {
  std::string text(COMPILED);
  for (std::size_t level = 0; level < levels; ++level) text += std::string(level % 8, ' ') + "<Frame>{\n";
  text += "<Frame>\n";
  for (std::size_t i = 0; i < count; ++i) text += "{<Frame/>}\n";
  text += "</Frame>\n";
  for (std::size_t level = levels; level-- > 0;) text += std::string(level % 8, ' ') + "}</Frame>\n";
  return text;
}

// The ways a level of markup is left open while it is typed: an element
// with a child hole, a fragment with one, an attribute hole, an element.
inline constexpr std::string_view LEFT_OPEN[] = {"<Frame>{", "<>{", "<Frame Parent={", "<Frame>"};

// Markup left open `levels` deep, a level a line and nothing closed, as
// typed top-down; each level opens with `open`.
inline std::string left_open(std::string_view open, std::size_t levels) {
  std::string text(COMPILED);
  for (std::size_t level = 0; level < levels; ++level) text += std::string(level % 8, ' ') + std::string(open) + "\n";
  return text;
}

// The same, each level one of `LEFT_OPEN` at random (from `seed`), and now
// and then a line closed where it was opened (`<Frame x={1}/>`, `{c}`).
inline std::string left_open_at_random(std::size_t levels, std::uint64_t seed) {
  std::string text(COMPILED);
  for (std::size_t level = 0; level < levels; ++level) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const std::size_t pick = (seed >> 33) % (std::size(LEFT_OPEN) + 2);
    text += std::string(level % 8, ' ');
    if (pick == std::size(LEFT_OPEN)) {
      text += "<Frame x={1}/>";
    } else if (pick == std::size(LEFT_OPEN) + 1) {
      text += "{c}";
    } else {
      text += LEFT_OPEN[pick];
    }
    text += "\n";
  }
  return text;
}

// `nested(levels)` cut after the closings of its inner half: the inner
// levels closed, the outer ones still open, as while the closings are typed.
inline std::string half_closed(std::size_t levels) {
  std::string text(COMPILED);
  for (std::size_t level = 0; level < levels; ++level) text += std::string(level % 8, ' ') + "<Frame>{\n";
  text += "<Frame/>\n";
  for (std::size_t level = levels; level-- > levels / 2;) text += std::string(level % 8, ' ') + "}</Frame>\n";
  return text;
}

}  // namespace tovix_testing
