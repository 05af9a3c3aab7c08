// What answers naming closed sources cost: luau-lsp's references of a
// module used by N closed .tovix files name the generated file of each,
// and each is read and compiled once to move it into its source.
// - In process: finding and compiling N closed sources of about 200 lines
//   from disk (the first answer naming them), and finding them again while
//   they are kept (every later one).
// - Through the server with the stand-in as the child: a references answer
//   naming N closed sources' generated files, until the editor has it, the
//   first time and again. TOVIX_BENCH_BASELINE names an older server binary
//   (which leaves those files as they are), measured in the same run
//   ("before_ms").

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "sample.h"
#include "stand_in_server.h"
#include "workspace/analysis.h"
#include "workspace/closed_sources.h"
#include "workspace/project.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using tovix_bench::message;
namespace project = tovix_lsp::project;

const char* const OPEN_TEXT = "local create = nil\nlocal value = 1\nreturn <Frame Name=\"x\" />\n";

// The first line after the first that reads the same in both texts.
int same_line(std::string_view a, std::string_view b) {
  int line = 0;
  while (!a.empty() && !b.empty()) {
    const std::string_view la = a.substr(0, a.find('\n'));
    const std::string_view lb = b.substr(0, b.find('\n'));
    if (line > 0 && la == lb && la.size() > 2) return line;
    a.remove_prefix(std::min(a.size(), la.size() + 1));
    b.remove_prefix(std::min(b.size(), lb.size() + 1));
    ++line;
  }
  return 0;
}

// A project (`in = "src"`, `out = "out"`) of N closed sources built onto
// disk, and the stand-in's script naming each generated file.
struct Built {
  explicit Built(std::size_t n) {
    root = fs::temp_directory_path() / ("tovix-closed-" + std::to_string(std::random_device()()));
    fs::create_directories(root / "project/src");
    fs::create_directories(root / "home");
    std::ofstream(root / "project/tovix.toml") << "[build]\nin = \"src\"\nout = \"out\"\n";
    const std::string text = tovix_bench::sample_tovix(200);
    json locations = json::array();
    for (std::size_t i = 0; i < n; ++i) {
      const fs::path source = root / "project/src" / ("s" + std::to_string(i) + ".tovix");
      std::ofstream(source, std::ios::binary) << text;
      const project::Project p = project::Project::discover(source);
      const auto compiled = tovix_lsp::analysis::Analysis::run(
                                tovix_lsp::document::Document(project::path_to_uri(source), text, 1), p, nullptr)
                                .compiled;
      const fs::path built = p.build_path(source);
      fs::create_directories(built.parent_path());
      std::ofstream(built, std::ios::binary) << compiled->code;
      generated.push_back(project::path_to_uri(built));
      // A line of plain Luau, the same in both texts.
      const json range = {{"start", {{"line", same_line(text, compiled->code)}, {"character", 0}}},
                          {"end", {{"line", same_line(text, compiled->code)}, {"character", 2}}}};
      locations.push_back({{"uri", generated.back()}, {"range", range}});
    }
    open_uri = project::path_to_uri(root / "project/src/open.tovix");
    std::ofstream(root / "script.json")
        << json{{"results", {{"textDocument/references", locations}, {"textDocument/hover", {{"contents", "ready"}}}}}}
               .dump();
  }
  ~Built() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::vector<std::string> generated;
  std::string open_uri;
};

void BM_ClosedSourcesFirstAnswer(benchmark::State& state) {
  const Built built(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    project::Projects projects;
    tovix_lsp::closed_sources::ClosedSources closed;
    for (const std::string& uri : built.generated) benchmark::DoNotOptimize(closed.by_generated(uri, projects));
  }
}
BENCHMARK(BM_ClosedSourcesFirstAnswer)->ArgName("sources")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ClosedSourcesKeptAnswer(benchmark::State& state) {
  const Built built(static_cast<std::size_t>(state.range(0)));
  project::Projects projects;
  tovix_lsp::closed_sources::ClosedSources closed;
  for (const std::string& uri : built.generated) (void)closed.by_generated(uri, projects);
  for (auto _ : state)
    for (const std::string& uri : built.generated) benchmark::DoNotOptimize(closed.by_generated(uri, projects));
}
BENCHMARK(BM_ClosedSourcesKeptAnswer)->ArgName("sources")->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// One server with the stand-in as its child and one document open.
struct Session : tovix_bench::StandInServer {
  Session(const std::string& binary, const Built& built) : StandInServer(binary, built.root) {
    lsp.send(message(
        "textDocument/didOpen",
        {{"textDocument", {{"uri", built.open_uri}, {"languageId", "tovix"}, {"version", 1}, {"text", OPEN_TEXT}}}}));
    // The child answers once it has been initialized.
    for (int tries = 0; ready && tries < 1000; ++tries) {
      const auto hover = ask("textDocument/hover", {{"textDocument", {{"uri", built.open_uri}}},
                                                    {"position", {{"line", 1}, {"character", 7}}}});
      ready = hover.has_value();
      if (ready && !(*hover)["result"].is_null()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ready = false;
  }

  // The time until the references answer is in, in ms; none when it does
  // not name every closed file.
  std::optional<double> references(const Built& built) {
    const auto start = Clock::now();
    const auto answer = ask("textDocument/references", {{"textDocument", {{"uri", built.open_uri}}},
                                                        {"position", {{"line", 1}, {"character", 7}}},
                                                        {"context", {{"includeDeclaration", true}}}});
    if (!answer || !(*answer)["result"].is_array() || (*answer)["result"].size() != built.generated.size())
      return std::nullopt;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  }
};

void BM_ReferencesNamingClosedSources(benchmark::State& state) {
  const char* baseline_env = std::getenv("TOVIX_BENCH_BASELINE");
  const std::string baseline = baseline_env && *baseline_env ? baseline_env : "";
  const Built built(static_cast<std::size_t>(state.range(0)));
  // The first answer, and the same again.
  const auto measure = [&](const std::string& binary) -> std::optional<std::pair<double, double>> {
    Session session(binary, built);
    if (!session.ready) return std::nullopt;
    const auto first = session.references(built);
    const auto again = session.references(built);
    session.stop();
    if (!first || !again) return std::nullopt;
    return std::pair{*first, *again};
  };
  for (auto _ : state) {
    const auto ms = measure(TOVIX_LSP_BINARY);
    if (!ms) {
      state.SkipWithError("the server did not answer about every closed source");
      return;
    }
    state.counters["first_ms"] = ms->first;
    state.counters["again_ms"] = ms->second;
    if (!baseline.empty()) {
      if (const auto before = measure(baseline)) {
        state.counters["before_first_ms"] = before->first;
        state.counters["before_again_ms"] = before->second;
      } else {
        state.counters["before_failed"] = 1;
      }
    }
  }
}
BENCHMARK(BM_ReferencesNamingClosedSources)
    ->ArgName("sources")
    ->Arg(10)
    ->Arg(100)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
