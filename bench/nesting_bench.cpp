// Markup nested inside holes, level by level: the keystroke (analysis and
// snapshot) and the semantic tokens of one block nested 30 to 240 deep, for
// the three ways of nesting: elements in child holes, markup in attribute
// holes, fragments in holes. Each level's text is read once, so the time
// per level stays flat as the depth grows.
//
// The `Depth` benchmarks do the same for texts that compile, so that every
// child hole holding markup draws a warning (`tovix_testing::COMPILED`), for
// markup left unclosed a level a line, and for 8,000 warned siblings at the
// top and 250 levels deep: what the diagnostics at depth cost, with their
// cursor contexts and suggestions.
//
// The `Server` benchmarks drive the built server over stdio and, when
// TOVIX_BENCH_SERVER names an older build, that one too in the same run,
// so that both stand side by side; among them the memory a file nested past
// the compiler's limit takes while it is refused.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "binary.h"

#include "features/semantic_tokens.h"
#include "lsp_process.h"
#include "nested.h"
#include "workspace/analysis.h"
#include "workspace/snapshot.h"

namespace {

using tovix_bench::server_of;
using tovix_bench::status_mib;

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using tovix_bench::Nesting;

const char* const NESTINGS[] = {"child_holes", "attribute_holes", "fragments"};
constexpr int DEPTHS[] = {30, 60, 120, 240};

Nesting nesting_of(std::int64_t kind) { return static_cast<Nesting>(kind); }

// The time per level: flat when the cost grows linearly with the depth.
void per_level(benchmark::State& state, std::size_t depth) {
  state.counters["per_level"] = benchmark::Counter(
      static_cast<double>(depth), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Analysis and snapshot of one nested block, as after every keystroke.
void BM_NestedKeystroke(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(1));
  const std::string text = tovix_bench::nested(nesting_of(state.range(0)), depth);
  tovix_lsp::document::Document doc("file:///tmp/bench/nested.tovix", text, 1);
  const auto project = tovix_lsp::project::Project::bare("/tmp/bench");
  for (auto _ : state) {
    auto result = tovix_lsp::analysis::Analysis::run(doc, project, nullptr);
    benchmark::DoNotOptimize(tovix_lsp::snapshot::take(std::move(result.read)));
  }
  per_level(state, depth);
}

// The semantic tokens of the same block, without a snapshot to reuse.
void BM_NestedSemanticTokens(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(1));
  const std::string text = tovix_bench::nested(nesting_of(state.range(0)), depth);
  tovix_lsp::document::Document doc("file:///tmp/bench/nested.tovix", text, 1);
  const auto project = tovix_lsp::project::Project::bare("/tmp/bench");
  for (auto _ : state) benchmark::DoNotOptimize(tovix_lsp::semantic_tokens::tokens(doc, project));
  per_level(state, depth);
}

void nested_args(benchmark::internal::Benchmark* b) {
  b->ArgNames({"nesting", "depth"});
  for (int kind = 0; kind < 3; ++kind)
    for (int depth : DEPTHS) b->Args({kind, depth});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_NestedKeystroke)->Apply(nested_args);
BENCHMARK(BM_NestedSemanticTokens)->Apply(nested_args);

// The same keystroke and tokens over stdio, from the editor's side: one
// character typed at the top of the file until its diagnostics arrive, and
// a semantic tokens request until its answer. `server` 0 is the built
// server, 1 the one TOVIX_BENCH_SERVER names (`server_of`).

// A server started with `uri` opened as `text`, driven as an editor does.
struct Driven {
  Driven(const std::string& server, std::string uri_of, const std::string& text)
      : lsp(server, {"--stdio"}), uri(std::move(uri_of)) {
    lsp.send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", json::object()}});
    lsp.receive();
    before = status_mib(lsp.pid(), "VmRSS:");
    // The peak is counted from here.
    std::ofstream(("/proc/" + std::to_string(lsp.pid()) + "/clear_refs").c_str()) << "5";
    lsp.send({{"jsonrpc", "2.0"},
              {"method", "textDocument/didOpen"},
              {"params", {{"textDocument", {{"uri", uri}, {"languageId", "tovix"}, {"version", 1}, {"text", text}}}}}});
    opened = lsp.receive_until([&](const json& m) { return diagnostics(m); }, nullptr, std::chrono::seconds(120));
  }

  bool diagnostics(const json& m) const {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri;
  }

  // A blank typed at the start of the file, or taken away again: whether
  // its diagnostics arrived.
  bool keystroke() {
    json position = {{"line", 0}, {"character", 0}};
    json end = {{"line", 0}, {"character", version % 2 == 1 ? 0 : 1}};
    json change = {{"range", {{"start", position}, {"end", end}}}, {"text", version % 2 == 1 ? " " : ""}};
    ++version;
    json params = {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", json::array({change})}};
    lsp.send({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"}, {"params", std::move(params)}});
    return lsp.receive_until([&](const json& m) { return diagnostics(m); }, nullptr, std::chrono::seconds(120))
        .has_value();
  }

  // The most memory the server held beyond what it held before the file
  // was opened.
  double peak_mib() const { return status_mib(lsp.pid(), "VmHWM:") - before; }

  void stop() {
    lsp.close_stdin();
    lsp.wait();
  }

  tovix_lsp::testing::LspProcess lsp;
  std::string uri;
  double before = 0;
  std::optional<json> opened;  // the first diagnostics
  int version = 1;
};

void BM_NestedServer(benchmark::State& state) {
  const std::string server = server_of(state.range(0));
  if (server.empty()) {
    state.SkipWithError("TOVIX_BENCH_SERVER names no server to compare with");
    return;
  }
  const bool tokens = state.range(1) != 0;
  const auto depth = static_cast<std::size_t>(state.range(3));
  Driven driven(server, "file:///tmp/tovix-bench/nested.tovix", tovix_bench::nested(nesting_of(state.range(2)), depth));
  int id = 1;
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (tokens) {
      const int asked = id++;
      driven.lsp.send({{"jsonrpc", "2.0"},
                       {"id", asked},
                       {"method", "textDocument/semanticTokens/full"},
                       {"params", {{"textDocument", {{"uri", driven.uri}}}}}});
      if (!driven.lsp.receive_until([&](const json& m) { return m.contains("id") && m["id"] == asked; })) {
        state.SkipWithError("no answer");
        return;
      }
    } else if (!driven.keystroke()) {
      state.SkipWithError("no diagnostics after an edit");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["us_per_level"] = ms[ms.size() / 2] * 1000.0 / static_cast<double>(depth);
  driven.stop();
}

// A file nested past the compiler's limit, refused: the most memory the
// server takes for it beyond what it held before it was opened, per byte of
// the file. `server` as above.
void BM_RefusedNestingServer(benchmark::State& state) {
  const std::string server = server_of(state.range(0));
  if (server.empty()) {
    state.SkipWithError("TOVIX_BENCH_SERVER names no server to compare with");
    return;
  }
  const std::string text = tovix_bench::refused(static_cast<std::size_t>(state.range(1)));
  double held = 0;
  for (auto _ : state) {
    Driven driven(server, "file:///tmp/tovix-bench/refused.tovix", text);
    if (!driven.opened) {
      state.SkipWithError("no diagnostics for the refused file");
      return;
    }
    held = driven.peak_mib();
    driven.stop();
  }
  state.counters["text_MiB"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
  state.counters["peak_MiB"] = held;
  state.counters["peak_per_byte"] = held * 1024.0 * 1024.0 / static_cast<double>(text.size());
}
BENCHMARK(BM_RefusedNestingServer)
    ->ArgNames({"server", "levels"})
    ->Args({0, 3000})
    ->Args({1, 3000})
    ->Args({0, 13000})
    ->Args({1, 13000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The texts of the `Depth` benchmarks: 0 to 2 the three nestings compiled,
// 3 left unclosed, 4 the warned siblings.
constexpr std::int64_t SIBLINGS = 4;
constexpr std::size_t SIBLING_COUNT = 8000;

std::string depth_text(std::int64_t kind, std::size_t depth) {
  if (kind == SIBLINGS) return tovix_testing::warned_siblings(depth, SIBLING_COUNT);
  return tovix_bench::nested(nesting_of(kind), depth, tovix_testing::COMPILED);
}

void depth_args(benchmark::internal::Benchmark* b, bool with_server) {
  auto add = [&](std::int64_t kind, std::int64_t depth) {
    if (!with_server) return void(b->Args({kind, depth}));
    for (int server = 0; server < 2; ++server) b->Args({server, kind, depth});
  };
  for (std::int64_t kind = 0; kind < SIBLINGS; ++kind)
    for (int depth : DEPTHS) add(kind, depth);
  add(SIBLINGS, 1);
  add(SIBLINGS, 250);
}

// Analysis and snapshot of a text that compiles with a warning a level,
// as after every keystroke.
void BM_DepthKeystroke(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(1));
  const std::string text = depth_text(state.range(0), depth);
  tovix_lsp::document::Document doc("file:///tmp/bench/depth.tovix", text, 1);
  const auto project = tovix_lsp::project::Project::bare("/tmp/bench");
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    auto result = tovix_lsp::analysis::Analysis::run(doc, project, nullptr);
    diagnostics = result.diagnostics.size();
    benchmark::DoNotOptimize(tovix_lsp::snapshot::take(std::move(result.read)));
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
  state.counters["text_KiB"] = static_cast<double>(text.size()) / 1024.0;
}
BENCHMARK(BM_DepthKeystroke)->Apply([](benchmark::internal::Benchmark* b) {
  b->ArgNames({"text", "depth"});
  depth_args(b, false);
  b->Unit(benchmark::kMicrosecond);
});

// The processor time the server's main thread has used, in ms.
double main_thread_ms(int pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  schedstat >> ns;
  return ns / 1e6;
}

// The same texts over stdio, side by side (`server` as above): a blank
// typed at the start of the file and taken away again, each until its
// diagnostics arrive; the median of that, the main thread's processor time
// a keystroke, and the most memory the server held beyond what it held
// before the file was opened.
void BM_DepthServer(benchmark::State& state) {
  const std::string server = server_of(state.range(0));
  if (server.empty()) {
    state.SkipWithError("TOVIX_BENCH_SERVER names no server to compare with");
    return;
  }
  Driven driven(server, "file:///tmp/tovix-bench/depth.tovix",
                depth_text(state.range(1), static_cast<std::size_t>(state.range(2))));
  if (!driven.opened) {
    state.SkipWithError("no diagnostics for the opened file");
    return;
  }
  std::vector<double> ms;
  const double cpu_before = main_thread_ms(driven.lsp.pid());
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!driven.keystroke()) {
      state.SkipWithError("no diagnostics after an edit");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const double cpu = main_thread_ms(driven.lsp.pid()) - cpu_before;
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["cpu_ms"] = cpu / static_cast<double>(ms.size());
  state.counters["peak_MiB"] = driven.peak_mib();
  state.counters["diagnostics"] = static_cast<double>((*driven.opened)["params"]["diagnostics"].size());
  driven.stop();
}
BENCHMARK(BM_DepthServer)->Apply([](benchmark::internal::Benchmark* b) {
  b->ArgNames({"server", "text", "depth"});
  depth_args(b, true);
  // The older build may take seconds a keystroke on the deepest texts.
  b->Unit(benchmark::kMillisecond)->Iterations(20);
});

BENCHMARK(BM_NestedServer)->Apply([](benchmark::internal::Benchmark* b) {
  b->ArgNames({"server", "tokens", "nesting", "depth"});
  for (int tokens = 0; tokens < 2; ++tokens)
    for (int kind = 0; kind < 3; ++kind)
      for (int depth : DEPTHS)
        for (int server = 0; server < 2; ++server) b->Args({server, tokens, kind, depth});
  b->Unit(benchmark::kMillisecond)->Iterations(40);
});

}  // namespace
