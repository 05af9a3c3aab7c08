/*
 * Checks ClosedSources, which maps a generated .luau file back to the .tovix source it is built
 * from and compiles that source as it is on disk. It hands back that compile only when the
 * generated file on disk matches it, and a build_first message otherwise. Results are cached per
 * generated file and kept while neither file's modification time moves, and compiles() counts
 * compilations, so a cache hit leaves it unchanged. The cache drops the least recently used
 * entries past a count limit or a byte budget.
 */
#include "workspace/closed_sources.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "temp_tree.h"
#include "workspace/analysis.h"
#include "workspace/project.h"

namespace tovix_lsp::closed_sources {
namespace {

namespace fs = std::filesystem;

const char* const SOURCE = "local create = nil\nreturn <Frame Name={\"a\"} />\n";

// A project of `in = "src"`, `out = "out"` sources.
struct Tree {
  // Sources live under src and generated files under out, and anything under src/legacy is left
  // out of the build.
  Tree() { tree.file("project/tovix.toml", "[build]\nin = \"src\"\nout = \"out\"\nexclude = [\"legacy/**\"]\n"); }

  fs::path root() const { return tree.root() / "project"; }

  // Writes the source and, built from `built` (the source itself when
  // none), its generated file where the build puts it.
  void source(const std::string& name, const std::string& text, std::optional<std::string> built = std::nullopt) {
    // The text compiled is built when given, otherwise the source, and the output is written where
    // build_path puts it. A differing built text therefore yields a generated file that does not
    // match the source as it is now.
    const fs::path path = tree.file("project/src/" + name, text);
    const project::Project project = project::Project::discover(path);
    const auto compiled = analysis::Analysis::run(
                              document::Document(project::path_to_uri(path), built.value_or(text), 1), project, nullptr)
                              .compiled;
    ASSERT_TRUE(compiled);
    const fs::path generated = project.build_path(path);
    fs::create_directories(generated.parent_path());
    std::ofstream(generated, std::ios::binary) << compiled->code;
  }
  std::string generated(const std::string& name) const {
    // For example, "ui/a.tovix" gives the uri of out/ui/a.luau under the project.
    return project::path_to_uri(root() / "out" / fs::path(name).replace_extension(".luau"));
  }
  // Moves a file's modification time, so that a change shows within the
  // file system's granularity.
  void touch(const fs::path& path) const {
    // Five seconds ahead keeps the new time distinct even where timestamps are coarse.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  }

  testing::TempTree tree;
};

TEST(ClosedSources, TheSourceOfAGeneratedFileCompiledAsItIsOnDisk) {
  Tree t;
  t.source("ui/a.tovix", SOURCE);
  // Built from the source with a leading newline added, so out/ui/old.luau does not match and the
  // lookup gives no compile.
  t.source("ui/old.tovix", SOURCE, std::string("\n") + SOURCE);
  t.source("legacy/b.tovix", SOURCE);
  // lib.luau has no source; the elsewhere folder has no tovix.toml, and c.luau holds the source
  // text itself rather than its compile.
  t.tree.file("project/out/lib.luau", "return 1\n");
  t.tree.file("elsewhere/c.tovix", SOURCE);
  t.tree.file("elsewhere/c.luau", SOURCE);
  project::Projects projects;
  ClosedSources closed;

  const auto found = closed.by_generated(t.generated("ui/a.tovix"), projects);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->document.uri(), project::path_to_uri(t.root() / "src/ui/a.tovix"));
  EXPECT_EQ(found->document.text(), SOURCE);
  ASSERT_TRUE(found->compiled);
  EXPECT_EQ(found->compiled->source, SOURCE);
  EXPECT_TRUE(project::same_file(found->generated_uri, t.generated("ui/a.tovix")));

  const auto old = closed.by_generated(t.generated("ui/old.tovix"), projects);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->compiled, nullptr);
  EXPECT_EQ(old->build_first, "build src/ui/old.tovix first: out/ui/old.luau was not built from it as it is now");

  // A folder without a tovix.toml is a project of its own, its sources
  // built beside them.
  const auto beside = closed.by_generated(project::path_to_uri(t.tree.root() / "elsewhere/c.luau"), projects);
  ASSERT_TRUE(beside);
  EXPECT_EQ(beside->document.uri(), project::path_to_uri(t.tree.root() / "elsewhere/c.tovix"));
  EXPECT_EQ(beside->compiled, nullptr);
  EXPECT_EQ(beside->build_first, "build c.tovix first: c.luau was not built from it as it is now");
  const fs::path d = t.tree.file("elsewhere/d.tovix", SOURCE);
  // d.luau is written as the real compile of d.tovix, so the lookup returns a compile.
  std::ofstream(t.tree.root() / "elsewhere/d.luau", std::ios::binary)
      << analysis::Analysis::run(document::Document(project::path_to_uri(d), SOURCE, 1), project::Project::discover(d),
                                 nullptr)
             .compiled->code;
  const auto built = closed.by_generated(project::path_to_uri(t.tree.root() / "elsewhere/d.luau"), projects);
  ASSERT_TRUE(built);
  EXPECT_NE(built->compiled, nullptr);

  struct None {
    const char* what;
    std::string uri;
  } none[] = {
      {"no source", project::path_to_uri(t.root() / "out/lib.luau")},
      {"a source the build excludes", t.generated("legacy/b.tovix")},
      {"the source itself", project::path_to_uri(t.root() / "src/ui/a.tovix")},
      {"no file", "untitled:Untitled-1"},
  };
  // None of these has a source that the build turns into the uri, so each gives null.
  for (const None& n : none) {
    SCOPED_TRACE(n.what);
    EXPECT_EQ(closed.by_generated(n.uri, projects), nullptr);
  }
}

TEST(ClosedSources, KeptWhileBothFilesStayAsTheyWere) {
  Tree t;
  t.source("a.tovix", SOURCE);
  project::Projects projects;
  ClosedSources closed;
  const auto first = closed.by_generated(t.generated("a.tovix"), projects);
  ASSERT_TRUE(first && first->compiled);
  // The second call returns the same shared entry, and compiles stays at 1.
  EXPECT_EQ(closed.by_generated(t.generated("a.tovix"), projects), first);
  EXPECT_EQ(closed.compiles(), 1u);

  // The source edited: the generated file is no longer its compile.
  const std::string edited = std::string("-- edited\n") + SOURCE;
  t.tree.file("project/src/a.tovix", edited);
  // The touch makes the edit visible to the modification-time check.
  t.touch(t.root() / "src/a.tovix");
  const auto after_edit = closed.by_generated(t.generated("a.tovix"), projects);
  ASSERT_TRUE(after_edit);
  EXPECT_EQ(after_edit->document.text(), edited);
  // The source was recompiled, but the generated file is still the old compile, so compiled is
  // null.
  EXPECT_EQ(after_edit->compiled, nullptr);

  // Built again: it is.
  t.source("a.tovix", edited);
  t.touch(t.root() / "out/a.luau");
  const auto rebuilt = closed.by_generated(t.generated("a.tovix"), projects);
  ASSERT_TRUE(rebuilt && rebuilt->compiled);
  EXPECT_EQ(rebuilt->compiled->source, edited);
  // The three compiles are the first, the one after the edit and the one after the rebuild; a size
  // of 1 shows the entry was replaced, not added.
  EXPECT_EQ(closed.compiles(), 3u);
  EXPECT_EQ(closed.size(), 1u);
}

TEST(ClosedSources, TheLeastRecentlyUsedGoFirst) {
  Tree t;
  for (const char* name : {"a.tovix", "b.tovix", "c.tovix"}) t.source(name, SOURCE);
  project::Projects projects;
  // With a limit of two entries, a, b and a again leave b the oldest, so c evicts it.
  ClosedSources closed(2);
  (void)closed.by_generated(t.generated("a.tovix"), projects);
  (void)closed.by_generated(t.generated("b.tovix"), projects);
  (void)closed.by_generated(t.generated("a.tovix"), projects);  // used again: b is the oldest
  (void)closed.by_generated(t.generated("c.tovix"), projects);
  EXPECT_EQ(closed.size(), 2u);
  // a, b and c are each compiled once; a's second use was a hit.
  EXPECT_EQ(closed.compiles(), 3u);
  (void)closed.by_generated(t.generated("a.tovix"), projects);
  EXPECT_EQ(closed.compiles(), 3u);
  (void)closed.by_generated(t.generated("b.tovix"), projects);
  // b was evicted, so it is compiled again.
  EXPECT_EQ(closed.compiles(), 4u);

  // And by bytes: one source over the budget is kept alone.
  ClosedSources small(10, 1);
  (void)small.by_generated(t.generated("a.tovix"), projects);
  (void)small.by_generated(t.generated("b.tovix"), projects);
  // With a byte budget of 1, only one entry stays, and its bytes still exceed the budget.
  EXPECT_EQ(small.size(), 1u);
  EXPECT_GT(small.bytes(), 1u);
}

}  // namespace
}  // namespace tovix_lsp::closed_sources
