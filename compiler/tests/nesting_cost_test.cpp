// What markup nested deeply in holes costs the compiler: a file nested past
// the depth limit is refused holding heap in proportion to its size, not to
// its size times the depth it reaches before the limit.

#include <gtest/gtest.h>

#include <string>

#include "allocation_peak.h"
#include "nested_text.h"
#include "tovix/backend/vide.h"
#include "tovix/compile/compile.h"
#include "tovix/markup/parser.h"

namespace {

using tovix_testing::nested;

using namespace tovix;

// The peak heap of refusing `text`, per byte of it.
double refused_peak_per_byte(const std::string& text) {
  const std::size_t before = tovix_testing::heap_now.load();
  tovix_testing::reset_peak();
  auto compiled = compile::compile_recovering(text, backend::vide::Vide{}, config::Config{});
  EXPECT_FALSE(compiled.has_value());
  if (!compiled) {
    EXPECT_EQ(compiled.error().message, "markup is nested too deeply");
  }
  return static_cast<double>(tovix_testing::peak_since(before)) / static_cast<double>(text.size());
}

TEST(NestingCost, RefusedFileTakesMemoryInProportionToItsSize) {
  if (!tovix_testing::counted()) GTEST_SKIP() << "a sanitizer allocates: the heap is not counted under it";
  static_assert(markup::parser::MAX_DEPTH < 2000);
  // Each level of the text is a few dozen bytes and a few hundred of tree;
  // re-read or copied once per level around it, the heap would grow to
  // hundreds of times the text.
  const double small = refused_peak_per_byte(nested(2000));
  const double large = refused_peak_per_byte(nested(8000));
  RecordProperty("peak_per_byte_small", std::to_string(small));
  RecordProperty("peak_per_byte_large", std::to_string(large));
  EXPECT_LT(small, 100.0);
  EXPECT_LT(large, 100.0);
  // Four times the text, about four times the heap.
  EXPECT_LT(large, small * 1.5);
}

}  // namespace
