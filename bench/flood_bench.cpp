// A child that floods the server with publications of diagnostics (200 each),
// log lines, or requests for the editor (which never answers them) for 15 s,
// without pause: the server's resident memory second by second (printed as a
// curve on standard error), its peak, how long a markup request and a Luau
// one asked once a second take meanwhile, and how many of the child's
// requests reached the editor.
//
// TOVIX_BENCH_SERVER names another server binary to measure (an older
// build, for a comparison in one run).

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "binary.h"
#include "lsp_process.h"

namespace {

using tovix_bench::status_mib;

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using tovix_lsp::testing::LspProcess;

// Builds a JSON-RPC message; the "id" is set only when one is given, so a call without it makes a
// notification.
json message(const std::string& method, json params, std::optional<int> id = std::nullopt) {
  json m = {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (id) m["id"] = *id;
  return m;
}

void BM_ChildFlood(benchmark::State& state) {
  const char* const modes[] = {"flood-diagnostics", "flood-log", "flood-requests"};
  // range(0) indexes this array directly, so only the registered arguments 0, 1 and 2 are valid.
  const char* const mode = modes[state.range(0)];
  const bool requests = state.range(0) == 2;
  const std::string server = tovix_bench::server_binary();
  // A random suffix gives each run its own temporary root, with its own HOME, which is removed
  // after the loop.
  const fs::path root = fs::temp_directory_path() / ("tovix-flood-" + std::to_string(std::random_device()()));
  fs::create_directories(root / "home");
  const std::string uri = "file://" + (root / "a.tovix").string();
  for (auto _ : state) {
    // TOVIX_STAND_IN selects the flood mode, and HOME points into the fresh root.
    LspProcess lsp(server, {"--stdio"}, {{"TOVIX_STAND_IN", mode}, {"HOME", (root / "home").string()}});
    int next = 1;
    std::size_t relayed = 0;
    // Reads what comes until `wanted` (answering the server's requests).
    auto until = [&](const std::function<bool(const json&)>& wanted, std::chrono::milliseconds limit) {
      const auto deadline = Clock::now() + limit;
      while (Clock::now() < deadline) {
        // Each receive waits only for the time left before the deadline; if nothing arrives, the
        // wait ends with false.
        auto m = lsp.receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!m) return false;
        // A workDoneProgress/create request is counted and deliberately left unanswered, like an
        // editor that never answers.
        if (m->contains("id") && m->value("method", "") == "window/workDoneProgress/create") {
          ++relayed;  // never answered
        } else if (m->contains("id") && m->contains("method")) {
          json result = nullptr;
          if ((*m)["method"] == "workspace/configuration")
            result = json::array({json::object(), {{"luauLsp", {{"path", TOVIX_STAND_IN_BINARY}}}}});
          lsp.send({{"jsonrpc", "2.0"}, {"id", (*m)["id"]}, {"result", result}});
        }
        // `wanted` is checked after any answer has been sent, so a server request can also end the
        // wait once it has been answered.
        if (wanted(*m)) return true;
      }
      return false;
    };
    lsp.send(message("initialize", {{"capabilities", json::object()}}, next++));
    // The result is ignored: a timeout here just goes on to the next step.
    until([](const json& m) { return m.contains("result"); }, std::chrono::seconds(10));
    lsp.send(message("initialized", json::object()));
    // This log line is the sign that the child has started, so the flood is running before any
    // measurement.
    until(
        [](const json& m) {
          return m.value("method", "") == "window/logMessage" &&
                 m["params"]["message"].get<std::string>().starts_with("tovix: luau-lsp: ");
        },
        std::chrono::seconds(10));
    lsp.send(message("textDocument/didOpen", {{"textDocument",
                                               {{"uri", uri},
                                                {"languageId", "tovix"},
                                                {"version", 1},
                                                {"text", "local create = nil\nreturn <Frame Name=\"x\" />\n"}}}}));
    // The resident size after the open is the baseline for the curve and for rss_start_MiB.
    const double start = status_mib(lsp.pid(), "VmRSS:");
    std::vector<double> probes;
    std::vector<double> luau_probes;
    std::cerr << mode << ", RSS MiB by second:";
    // Fifteen rounds of about a second each: a markup probe, a Luau probe, then the rest of the
    // second.
    for (int second = 0; second < 15; ++second) {
      const int id = next++;
      const auto asked = Clock::now();
      lsp.send(message("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}, id));
      // The answer is matched by id and by having no method, so a server request that reuses the
      // same id is not mistaken for it.
      until([&](const json& m) { return m.value("id", json()) == id && !m.contains("method"); },
            std::chrono::seconds(30));
      probes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      const int hover = next++;
      const auto luau_asked = Clock::now();
      lsp.send(message("textDocument/hover",
                       {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 7}}}}, hover));
      until([&](const json& m) { return m.value("id", json()) == hover && !m.contains("method"); },
            std::chrono::seconds(30));
      luau_probes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - luau_asked).count());
      // Spends the rest of the second still reading and answering, because `wanted` is always
      // false. If the probes took 300 ms, this waits 700 ms. Past 1000 ms the limit is negative
      // and the loop does not run.
      until([](const json&) { return false; },
            std::chrono::milliseconds(1000) -
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked));
      std::cerr << ' ' << status_mib(lsp.pid(), "VmRSS:");
    }
    std::cerr << '\n';
    state.counters["rss_start_MiB"] = start;
    state.counters["rss_end_MiB"] = status_mib(lsp.pid(), "VmRSS:");
    // VmHWM is the peak resident size since the process started, because nothing here resets it.
    state.counters["rss_peak_MiB"] = status_mib(lsp.pid(), "VmHWM:");
    std::sort(probes.begin(), probes.end());
    // This is the middle element of the sorted probes: with 15 probes it is index 7, the eighth
    // smallest.
    state.counters["probe_p50_ms"] = probes[probes.size() / 2];
    state.counters["probe_max_ms"] = probes.back();
    std::sort(luau_probes.begin(), luau_probes.end());
    state.counters["luau_p50_ms"] = luau_probes[luau_probes.size() / 2];
    state.counters["luau_max_ms"] = luau_probes.back();
    if (requests) state.counters["relayed"] = static_cast<double>(relayed);
    // A shutdown, then exit and closing stdin. The final wait is bounded at 10 s, and its result
    // is ignored.
    lsp.send(message("shutdown", nullptr, next++));
    until([](const json& m) { return m.contains("result"); }, std::chrono::seconds(10));
    lsp.send(message("exit", nullptr));
    lsp.close_stdin();
    (void)lsp.wait(std::chrono::seconds(10));
  }
  // The error_code overload keeps a failed removal from throwing.
  std::error_code ec;
  fs::remove_all(root, ec);
}
// Each kind runs once, since one iteration already lasts about fifteen seconds plus startup.
BENCHMARK(BM_ChildFlood)->ArgName("kind")->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
