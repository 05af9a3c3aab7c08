// Markup nested deeply in holes, from the server's side: a keystroke on a
// file nested past the compiler's limit holds heap in proportion to the
// file, and the tag tree, the semantic tokens and the source map of a file
// nested to just below the limit reach every level.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../compiler/tests/allocation_peak.h"
#include "../../compiler/tests/nested_text.h"
#include "features/semantic_tokens.h"
#include "tovix/markup/parser.h"
#include "workspace/analysis.h"
#include "workspace/snapshot.h"
#include "workspace/tree.h"

namespace {

using tovix_testing::nested;

using namespace tovix_lsp;

// The peak heap of what a keystroke does to `text` (analysis, snapshot,
// then the semantic tokens an editor asks for), per byte of it.
double keystroke_peak_per_byte(const std::string& text) {
  const document::Document doc("file:///tmp/nested.tovix", text, 1);
  const auto project = project::Project::bare("/tmp");
  const std::size_t before = tovix_testing::heap_now.load();
  tovix_testing::reset_peak();
  {
    auto result = analysis::Analysis::run(doc, project, nullptr);
    EXPECT_EQ(result.diagnostics.size(), 1u);
    const auto snapshot = snapshot::take(std::move(result.read));
    (void)semantic_tokens::tokens(doc, project, snapshot.get());
  }
  return static_cast<double>(tovix_testing::peak_since(before)) / static_cast<double>(text.size());
}

TEST(NestingCost, RefusedFileTakesMemoryInProportionToItsSize) {
  if (!tovix_testing::counted()) GTEST_SKIP() << "a sanitizer allocates: the heap is not counted under it";
  const double small = keystroke_peak_per_byte(nested(2000));
  const double large = keystroke_peak_per_byte(nested(8000));
  EXPECT_LT(small, 150.0);
  EXPECT_LT(large, 150.0);
  EXPECT_LT(large, small * 1.5);
}

TEST(NestingCost, EveryLevelJustBelowTheLimitIsReached) {
  const std::size_t levels = tovix::markup::parser::MAX_DEPTH - 1;
  const std::string text = "local create = f\n" + nested(levels);
  const document::Document doc("file:///tmp/nested.tovix", text, 1);
  const auto project = project::Project::bare("/tmp");
  auto result = analysis::Analysis::run(doc, project, nullptr);
  ASSERT_NE(result.compiled, nullptr) << nlohmann::json(result.diagnostics).dump();
  // Every level's `Frame` maps into the generated code's: the map walk went
  // down to the innermost.
  EXPECT_GE(result.compiled->map.elements().size(), levels);

  std::size_t tags = 0;
  const std::vector<tree::Tag> all = tree::tree(text);
  for (const tree::Tag* tag : tree::flatten(all)) tags += tag->name == "Frame" ? 1 : 0;
  EXPECT_EQ(tags, levels + 1);
  // Two names a level (opening and closing), one for the innermost.
  const auto tokens = semantic_tokens::tokens(doc, project);
  EXPECT_EQ(tokens["data"].size(), 5 * (2 * levels + 1));
}

}  // namespace
