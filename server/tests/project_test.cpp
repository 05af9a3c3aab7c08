/*
 * Tests how a project is found and set up for a source file. `Project::discover` walks up from a
 * path to the nearest `tovix.toml` regular file, and `build_path`, `sources_of` and `builds` map
 * sources to generated files under the build settings. `Projects` caches discovered projects until
 * their settings file changes or one appears. Filesystem tests run in `TempTree`, which makes a
 * fresh random directory per test and removes it afterwards. Cache tests take equal `vocabulary`
 * pointers as the sign that one cache entry served both calls.
 */
#include "workspace/project.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace tovix_lsp::project {
namespace {

namespace fs = std::filesystem;

// A fresh directory tree under the system's temporary directory, removed
// afterwards.
class TempTree : public testing::Test {
 protected:
  // Two random_device draws in the name keep parallel or repeated runs from sharing a tree.
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("tovix-project-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(root_);
  }
  // The error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Makes every missing level, so a test can lay out empty folders for discovery to walk through.
  fs::path dir(const fs::path& relative) const {
    fs::create_directories(root_ / relative);
    return root_ / relative;
  }
  // The stream is a temporary, so it is flushed and closed at the end of the statement, before
  // discovery reads the file.
  fs::path write(const fs::path& relative, const std::string& text) const {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Moves the file's modification time so a change shows even within the
  // file system's time granularity.
  static void touch_later(const fs::path& path) {
    // A rewrite in the same timestamp tick could leave the time unchanged. Five seconds later
    // always differs from the time the cache recorded.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
  }

  fs::path root_;
};

using Discovery = TempTree;

// From src/ui/a.tovix the walk passes src/ui and src, which have no settings, and stops at the
// root. From pkg/deep/b.tovix it stops at pkg, even though the root also has a file.
TEST_F(Discovery, NearestAncestorWithSettingsFile) {
  write("tovix.toml", "[build]\nout = \"out\"\n");
  // Empty but present, it still marks a root, with no build output set.
  write("pkg/tovix.toml", "");
  dir("src/ui");
  {
    SCOPED_TRACE("file two levels below the root");
    const Project p = Project::discover(root_ / "src/ui/a.tovix");
    EXPECT_EQ(p.root, root_);
    EXPECT_EQ(p.config_path, root_ / "tovix.toml");
    EXPECT_TRUE(p.config_mtime.has_value());
    EXPECT_EQ(p.config_error, std::nullopt);
    // A relative out is joined to the root where the file was found.
    EXPECT_EQ(p.build_out, root_ / "out");
    EXPECT_EQ(p.build_in, std::nullopt);
    EXPECT_NE(p.vocabulary, nullptr);
  }
  {
    SCOPED_TRACE("a nearer settings file wins");
    const Project p = Project::discover(root_ / "pkg/deep/b.tovix");
    EXPECT_EQ(p.root, root_ / "pkg");
    EXPECT_EQ(p.build_out, std::nullopt);
  }
  {
    SCOPED_TRACE("a directory is its own start");
    // The given path itself is checked first, so pkg finds its own tovix.toml.
    EXPECT_EQ(Project::discover(root_ / "pkg").root, root_ / "pkg");
  }
}

TEST_F(Discovery, WithoutSettingsFileTheProjectIsBare) {
  dir("a/b");
  dir("a/tovix.toml");  // a directory does not count
  const Project p = Project::discover(root_ / "a/b/x.tovix");
  // With nothing found, the root is the file's own folder, not the top of the tree. A bare project
  // has no file to go stale.
  EXPECT_EQ(p.root, root_ / "a/b");
  EXPECT_EQ(p.config_path, std::nullopt);
  EXPECT_EQ(p.config_mtime, std::nullopt);
  EXPECT_EQ(p.config_error, std::nullopt);
  EXPECT_EQ(p.config, tovix::config::Config{});
  EXPECT_FALSE(p.is_stale());
}

TEST_F(Discovery, BrokenFileKeepsItsMessageAndTheDefaults) {
  // The bad lint level rejects the whole file. Even the valid out setting is dropped, leaving
  // config and build_out at their defaults.
  write("tovix.toml", "[build]\nout = \"out\"\n[lints]\nstatic_conditional_child = \"Error\"\n");
  const Project p = Project::discover(root_ / "a.tovix");
  EXPECT_EQ(p.root, root_);
  EXPECT_EQ(p.config_path, root_ / "tovix.toml");
  EXPECT_EQ(p.config_error, "tovix.toml: [lints] static_conditional_child = \"Error\" is not one of off, warn, error");
  EXPECT_EQ(p.config, tovix::config::Config{});
  EXPECT_EQ(p.build_out, std::nullopt);
}

TEST_F(Discovery, SyntaxErrorsCarryThePrefix) {
  write("tovix.toml", "[nonsense]\nx = 1\n");
  const Project p = Project::discover(root_ / "a.tovix");
  ASSERT_TRUE(p.config_error.has_value());
  // Any settings error starts with the file name, as the lint message above does.
  EXPECT_TRUE(p.config_error->starts_with("tovix.toml: ")) << *p.config_error;
}

TEST_F(Discovery, AnOversizedSettingsFileIsOneMessage) {
  // Grown to 2^30 bytes, far past the 1 MiB limit the message names. As a sparse file it takes
  // almost no disk space.
  const fs::path settings = write("tovix.toml", "[build]\nout = \"out\"\n");
  fs::resize_file(settings, std::uintmax_t{1} << 30);  // sparse
  const Project p = Project::discover(root_ / "a.tovix");
  EXPECT_EQ(p.config_path, settings);
  EXPECT_EQ(p.config_error, "tovix.toml: the file is larger than 1 MiB (1048576 bytes)");
  EXPECT_EQ(p.build_out, std::nullopt);
}

TEST(BuildPath, GeneratedFilePaths) {
  Project p = Project::bare("/r");
  struct Case {
    const char* what;
    std::optional<fs::path> in, out;
    fs::path file, expected;
  };
  // Under in, the path relative to in goes below out, so /r/src/a/b.tovix becomes /r/out/a/b.luau.
  // With only out, the path is taken relative to the root, so /r/src/a.tovix becomes
  // /r/out/src/a.luau. A file outside the base stays in its folder. The extension becomes .luau,
  // or .luau is appended when there is none, and a lone leading dot is not an extension.
  const Case cases[] = {
      {"no build settings", {}, {}, "/r/src/a.tovix", "/r/src/a.luau"},
      {"in and out", "/r/src", "/r/out", "/r/src/a/b.tovix", "/r/out/a/b.luau"},
      {"in and out, file outside in", "/r/src", "/r/out", "/r/other/c.tovix", "/r/other/c.luau"},
      {"only out", {}, "/r/out", "/r/src/a.tovix", "/r/out/src/a.luau"},
      {"only out, file outside the root", {}, "/r/out", "/elsewhere/a.tovix", "/elsewhere/a.luau"},
      {"only in changes nothing", "/r/src", {}, "/r/src/a.tovix", "/r/src/a.luau"},
      {"spelling of the base does not matter", "/r//src/", "/r/out", "/r/src/./a.tovix", "/r/out/a.luau"},
      {"a prefix of a name is not a parent", "/r/src", "/r/out", "/r/srcx/a.tovix", "/r/srcx/a.luau"},
      {"no extension", {}, {}, "/r/x", "/r/x.luau"},
      {"two dots", {}, {}, "/r/a.b.tovix", "/r/a.b.luau"},
      {"leading dot is not an extension", {}, {}, "/r/.hidden", "/r/.hidden.luau"},
  };
  // One Project serves every case, so both fields are set each time, which clears what the
  // previous case left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.build_in = c.in;
    p.build_out = c.out;
    EXPECT_EQ(p.build_path(c.file), c.expected);
  }
}

// The inverse of `build_path`: every source it names is one that
// `build_path` takes to the generated file.
TEST(BuildPath, SourcesOfAGeneratedFile) {
  Project p = Project::bare("/r");
  struct Case {
    const char* what;
    std::optional<fs::path> in, out;
    fs::path generated;
    std::vector<fs::path> expected;
  };
  // With in and out, /r/out/a/b.luau has two sources: the one under in, and /r/out/a/b.tovix,
  // which lies outside in and so builds beside itself. /r/src/a.luau has none, because a source
  // beside it lies under in and builds into out.
  const Case cases[] = {
      {"no build settings: beside it", {}, {}, "/r/src/a.luau", {"/r/src/a.tovix"}},
      {"in and out", "/r/src", "/r/out", "/r/out/a/b.luau", {"/r/src/a/b.tovix", "/r/out/a/b.tovix"}},
      {"in and out, beside itself outside in", "/r/src", "/r/out", "/r/other/c.luau", {"/r/other/c.tovix"}},
      {"in and out, a file in in is built elsewhere", "/r/src", "/r/out", "/r/src/a.luau", {}},
      {"only out", {}, "/r/out", "/r/out/src/a.luau", {"/r/src/a.tovix"}},
      {"only out, beside itself outside the root", {}, "/r/out", "/elsewhere/a.luau", {"/elsewhere/a.tovix"}},
      {"two dots", {}, {}, "/r/a.b.luau", {"/r/a.b.tovix"}},
      {"not a Luau file", "/r/src", "/r/out", "/r/out/a.lua", {}},
      {"no name", {}, {}, "/r/.luau", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    p.build_in = c.in;
    p.build_out = c.out;
    EXPECT_EQ(p.sources_of(c.generated), c.expected);
    // Round trip: each source listed must build back to the generated file given.
    for (const fs::path& source : c.expected) EXPECT_TRUE(same_path(p.build_path(source), c.generated));
  }
}

TEST(BuildPath, IncludeAndExcludePatterns) {
  Project p = Project::bare("/r");
  p.build_in = "/r/src";
  struct Case {
    const char* what;
    std::vector<std::string> include, exclude;
    fs::path source;
    bool built;
  };
  // Patterns are matched against the path relative to in, or relative to the root for a file
  // outside in. ** spans any number of folders, including none, while * and ? stay within one
  // name. An exclude match wins over an include match, and an empty include list builds nothing.
  const Case cases[] = {
      {"the default takes everything", {"**"}, {}, "/r/src/ui/a.tovix", true},
      {"relative to in", {"ui/**"}, {}, "/r/src/ui/deep/a.tovix", true},
      {"not under the folder named", {"ui/**"}, {}, "/r/src/other/a.tovix", false},
      {"** stands for no folder too", {"**/a.tovix"}, {}, "/r/src/a.tovix", true},
      {"* in a name", {"**/*.tovix"}, {"**/*.spec.tovix"}, "/r/src/ui/a.spec.tovix", false},
      {"* stops at a slash", {"*.tovix"}, {}, "/r/src/ui/a.tovix", false},
      {"? is one character", {"ui/?.tovix"}, {}, "/r/src/ui/ab.tovix", false},
      {"excluded folder", {"**"}, {"legacy/**"}, "/r/src/legacy/a.tovix", false},
      {"outside in: relative to the root", {"other/*.tovix"}, {}, "/r/other/a.tovix", true},
      {"nothing included", {}, {}, "/r/src/a.tovix", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the pattern lists change between cases; build_in stays /r/src throughout.
    p.config.build.include = c.include;
    p.config.build.exclude = c.exclude;
    EXPECT_EQ(p.builds(c.source), c.built);
  }
}

TEST_F(Discovery, BuildSettingsJoinTheRoot) {
  // The relative in joins the root, while the absolute out is kept as written. So src/a/b.tovix
  // lands at /abs/out/a/b.luau.
  write("tovix.toml", "[build]\nin = \"src\"\nout = \"/abs/out\"\n");
  const Project p = Project::discover(root_ / "src/a/b.tovix");
  EXPECT_EQ(p.build_in, root_ / "src");
  EXPECT_EQ(p.build_out, fs::path("/abs/out"));
  EXPECT_EQ(p.build_path(root_ / "src/a/b.tovix"), fs::path("/abs/out/a/b.luau"));
}

using Cache = TempTree;

// First, two files under one root share an entry. A rewrite with a later time rebuilds that entry
// in place, so the size stays 1. A broken rewrite then yields the error and no build_out. Removing
// the file gives a.tovix a new bare project rooted at src, added beside the old entry.
TEST_F(Cache, ReusedUntilTheSettingsFileChanges) {
  const fs::path settings = write("tovix.toml", "[build]\nout = \"one\"\n");
  dir("src");
  Projects projects;
  const Project first = projects.for_file(root_ / "src/a.tovix");
  const Project again = projects.for_file(root_ / "src/b.tovix");
  EXPECT_EQ(first.build_out, root_ / "one");
  EXPECT_EQ(again.vocabulary, first.vocabulary);  // the same cache entry

  write("tovix.toml", "[build]\nout = \"two\"\n");
  // Without moving the time, the rewrite could keep the cached time and go unseen.
  touch_later(settings);
  const Project reloaded = projects.for_file(root_ / "src/a.tovix");
  EXPECT_EQ(reloaded.build_out, root_ / "two");
  EXPECT_NE(reloaded.vocabulary, first.vocabulary);
  EXPECT_EQ(projects.size(), 1u);

  write("tovix.toml", "[lints]\nstatic_conditional_child = \"loud\"\n");
  touch_later(settings);
  const Project broken = projects.for_file(root_ / "src/a.tovix");
  EXPECT_EQ(broken.config_error,
            "tovix.toml: [lints] static_conditional_child = \"loud\" is not one of off, warn, error");
  EXPECT_EQ(broken.build_out, std::nullopt);

  fs::remove(settings);
  const Project gone = projects.for_file(root_ / "src/a.tovix");
  EXPECT_EQ(gone.root, root_ / "src");  // rediscovered under its new root
  EXPECT_EQ(gone.config_path, std::nullopt);
  EXPECT_EQ(projects.size(), 2u);  // the stale entry stays
}

// A bare project rooted at src goes stale only when a settings file appears in src. A file written
// above that root is ignored while the entry is cached.
TEST_F(Cache, BareProjectGoesStaleWhenASettingsFileAppears) {
  dir("src");
  Projects projects;
  const Project bare = projects.for_file(root_ / "src/a.tovix");
  EXPECT_EQ(bare.root, root_ / "src");
  write("tovix.toml", "");  // above the cached root: not seen yet
  EXPECT_EQ(projects.for_file(root_ / "src/a.tovix").vocabulary, bare.vocabulary);

  write("src/tovix.toml", "[build]\nout = \"o\"\n");
  const Project found = projects.for_file(root_ / "src/a.tovix");
  EXPECT_EQ(found.config_path, root_ / "src/tovix.toml");
  EXPECT_EQ(found.build_out, root_ / "src/o");

  // clear() drops every entry, so the next lookup walks again from scratch and reaches the file at
  // root_.
  projects.clear();
  fs::remove(root_ / "src/tovix.toml");
  EXPECT_EQ(projects.for_file(root_ / "src/a.tovix").root, root_);
}

// A path of many components, far longer than the platform takes, still
// finds the settings file above it, and every spelling and depth below a
// cached root reuses it.
TEST_F(Cache, LongAndOddlySpelledPathsFindTheirRoot) {
  write("tovix.toml", "[build]\nout = \"out\"\n");
  dir("src");
  std::string deep = root_.native();
  // 16000 "/a" components add 32000 characters. None of these folders exist, and the root must
  // still be found.
  for (int i = 0; i < 16000; ++i) deep += "/a";
  Projects projects;
  const Project first = projects.for_file(deep + "/x.tovix");
  EXPECT_EQ(first.root, root_);
  EXPECT_EQ(first.build_out, root_ / "out");
  // The path relative to the root goes below root/out. For a root of length R, deep is R + 32000
  // characters and the result is R + 4 + 32000 + 7, that is deep plus "/out/x.luau".
  EXPECT_EQ(first.build_path(deep + "/x.tovix").native().size(), deep.size() + std::string("/out/x.luau").size());
  // Doubled slashes, ".", "..", trailing slashes and the root folder itself should all resolve
  // under the cached root and reuse the one entry.
  for (const std::string& path : {deep + "//y.tovix", root_.native() + "//src/./a.tovix", root_.native() + "/src/",
                                  root_.native() + "/", root_.native() + "/a/../b.tovix"}) {
    // Only the first 80 characters go into the trace, which keeps failure output short.
    SCOPED_TRACE(path.substr(0, 80));
    const Project again = projects.for_file(path);
    EXPECT_EQ(again.vocabulary, first.vocabulary);
    EXPECT_TRUE(same_path(again.root, root_));
  }
  EXPECT_EQ(projects.size(), 1u);
  // Uncached discovery, started from the deep folder itself, reaches the same root.
  EXPECT_EQ(Project::discover(deep).root, root_);
}

}  // namespace
}  // namespace tovix_lsp::project
