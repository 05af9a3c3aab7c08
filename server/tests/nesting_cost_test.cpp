// Markup nested deeply in holes, from the server's side: a keystroke on a
// file nested past the compiler's limit holds heap in proportion to the
// file, and the tag tree, the semantic tokens and the source map of a file
// nested to just below the limit reach every level. A keystroke on markup
// that draws a warning at every level, or on markup left open at every
// level, costs (in heap held, blocks allocated and bytes lexed, not in
// time) what the same markup costs at the top: no level reads or copies
// what is around it or after it again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../compiler/tests/allocation_peak.h"
#include "../../compiler/tests/nested_text.h"
#include "features/semantic_tokens.h"
#include "lexer_work.h"
#include "tovix/markup/parser.h"
#include "workspace/analysis.h"
#include "workspace/snapshot.h"
#include "workspace/tree.h"

namespace {

using tovix_testing::nested;

using namespace tovix_lsp;

// What a keystroke on a text costs: the most heap it held, the blocks it
// allocated and the bytes it lexed, with the diagnostics it published.
struct Cost {
  std::size_t peak = 0;
  std::size_t blocks = 0;
  std::size_t lexed = 0;
  std::size_t diagnostics = 0;
};

// The analysis and snapshot of `text`, as after a keystroke.
Cost keystroke_cost(const std::string& text) {
  const document::Document doc("file:///tmp/nested.tovix", text, 1);
  const auto project = project::Project::bare("/tmp");
  Cost out;
  const std::size_t before = tovix_testing::heap_now.load();
  const std::size_t blocks = tovix_testing::heap_blocks.load();
  const std::size_t lexed = testing_support::lexed_bytes();
  tovix_testing::reset_peak();
  {
    auto result = analysis::Analysis::run(doc, project, nullptr);
    out.diagnostics = result.diagnostics.size();
    (void)snapshot::take(std::move(result.read));
  }
  out.peak = tovix_testing::peak_since(before);
  out.blocks = tovix_testing::heap_blocks.load() - blocks;
  out.lexed = testing_support::lexed_bytes() - lexed;
  return out;
}

// How much more `deep` cost than `shallow`, per byte of each.
double per_byte_ratio(std::size_t deep, const std::string& deep_text, std::size_t shallow,
                      const std::string& shallow_text) {
  return (static_cast<double>(deep) / static_cast<double>(deep_text.size())) /
         (static_cast<double>(shallow) / static_cast<double>(shallow_text.size()));
}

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

// Each warning's cursor context and suggestion once copied every element
// open around it, so thousands of warnings 200 levels down held and built
// hundreds of times what they do at the top.
TEST(NestingCost, WarningsDeepDownCostWhatTheyCostAtTheTop) {
  constexpr std::size_t SIBLINGS = 2000;
  const Cost top = keystroke_cost(tovix_testing::warned_siblings(1, SIBLINGS));
  const Cost deep = keystroke_cost(tovix_testing::warned_siblings(200, SIBLINGS));
  // A warning a level, and one a sibling.
  EXPECT_EQ(top.diagnostics, SIBLINGS + 1);
  EXPECT_EQ(deep.diagnostics, SIBLINGS + 200);
  // Each level's own text is lexed a few times, as each sibling's is.
  EXPECT_LT(deep.lexed, top.lexed * 2);
  if (!tovix_testing::counted()) GTEST_SKIP() << "a sanitizer allocates: the heap is not counted under it";
  EXPECT_LT(deep.peak, top.peak * 3 / 2);
  EXPECT_LT(deep.blocks, top.blocks * 3 / 2);
}

// A warning a level: four times the levels, about four times the work.
TEST(NestingCost, AWarningALevelCostsInProportionToTheDepth) {
  const std::string shallow = std::string(tovix_testing::COMPILED) + nested(60);
  const std::string deep = std::string(tovix_testing::COMPILED) + nested(240);
  const Cost at_60 = keystroke_cost(shallow);
  const Cost at_240 = keystroke_cost(deep);
  EXPECT_EQ(at_60.diagnostics, 60u);
  EXPECT_EQ(at_240.diagnostics, 240u);
  EXPECT_LT(per_byte_ratio(at_240.lexed, deep, at_60.lexed, shallow), 1.5);
  if (!tovix_testing::counted()) GTEST_SKIP() << "a sanitizer allocates: the heap is not counted under it";
  EXPECT_LT(per_byte_ratio(at_240.blocks, deep, at_60.blocks, shallow), 1.5);
  EXPECT_LT(per_byte_ratio(at_240.peak, deep, at_60.peak, shallow), 1.5);
}

// Markup left open at every level (each way it can be, as typed top-down,
// at random, with the inner half closed) is read, refused and repaired with
// work in proportion to its size: once each level read the rest of the text
// again to find where its hole ends.
TEST(NestingCost, MarkupLeftOpenCostsInProportionToItsSize) {
  struct Case {
    std::string name;
    std::string (*text)(std::size_t levels);
  };
  const Case cases[] = {
      {"elements with holes", [](std::size_t n) { return tovix_testing::left_open(tovix_testing::LEFT_OPEN[0], n); }},
      {"fragments", [](std::size_t n) { return tovix_testing::left_open(tovix_testing::LEFT_OPEN[1], n); }},
      {"attribute holes", [](std::size_t n) { return tovix_testing::left_open(tovix_testing::LEFT_OPEN[2], n); }},
      {"elements", [](std::size_t n) { return tovix_testing::left_open(tovix_testing::LEFT_OPEN[3], n); }},
      {"at random", [](std::size_t n) { return tovix_testing::left_open_at_random(n, 7); }},
      {"inner half closed", [](std::size_t n) { return tovix_testing::half_closed(n); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string shallow = c.text(60);
    const std::string deep = c.text(240);
    const Cost at_60 = keystroke_cost(shallow);
    const Cost at_240 = keystroke_cost(deep);
    // Refused: the one error where the markup stops.
    EXPECT_EQ(at_60.diagnostics, 1u);
    EXPECT_EQ(at_240.diagnostics, 1u);
    EXPECT_LT(per_byte_ratio(at_240.lexed, deep, at_60.lexed, shallow), 1.5);
    if (!tovix_testing::counted()) continue;
    EXPECT_LT(per_byte_ratio(at_240.blocks, deep, at_60.blocks, shallow), 1.5);
    EXPECT_LT(per_byte_ratio(at_240.peak, deep, at_60.peak, shallow), 1.5);
  }
}

}  // namespace
