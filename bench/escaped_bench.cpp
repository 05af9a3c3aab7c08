// Documents sent as an editor that escapes every character past ASCII sends
// them (twelve bytes for an emoji's four), or of control characters (six
// bytes for one): the texts are at most 16 MiB, their messages up to six
// times that.
//
// In process, one didOpen through the editor reader: framing, reading and
// parsing (or refusing) it, and the event to the main thread. Over the
// wire, a didOpen, or a didChange to the whole text, until its publication:
// the time, and the most memory the server holds beyond what it held
// before, beside the size of the text. "taken" is 1 when the document was
// taken, 0 when the user was told it is too large. The `Server` benchmark
// drives the built server and, when TOVIX_BENCH_SERVER names an older
// build, that one too in the same run, so that both stand side by side.

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>

#include "binary.h"
#include "core/events.h"
#include "core/io.h"
#include "core/server.h"
#include "lsp_process.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using tovix_bench::server_of;
using tovix_bench::status_mib;
using namespace tovix_lsp;

constexpr double MIB = 1024.0 * 1024.0;
const char* const URI = "file:///tmp/tovix-bench/escaped.tovix";

// What the comment of a text repeats: escaped as it is, as \u0001, as the
// two halves of a surrogate pair.
const char* const CHARACTERS[] = {"a", "\x01", "\xf0\x9f\x98\x80"};

// A text of `size` bytes: a line of Luau, then a comment.
std::string text_of(std::size_t size, std::int64_t character) {
  const std::string repeated = CHARACTERS[character];
  std::string text = "return 1\n--";
  text.reserve(size);
  while (text.size() + repeated.size() <= size) text += repeated;
  text.resize(size, 'a');
  return text;
}

// The frame of a didOpen of the text, or of a didChange to it, every
// character past ASCII escaped.
std::string frame_of(bool open, const std::string& text) {
  const json params =
      open
          ? json{{"textDocument", {{"uri", URI}, {"languageId", "tovix"}, {"version", 1}, {"text", text}}}}
          : json{{"textDocument", {{"uri", URI}, {"version", 2}}}, {"contentChanges", json::array({{{"text", text}}})}};
  const std::string body = json{
      {"jsonrpc", "2.0"},
      {"method", open ? "textDocument/didOpen" : "textDocument/didChange"},
      {"params", params}}.dump(-1, ' ', true);
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

void sizes(benchmark::State& state, std::size_t text, std::size_t frame) {
  state.counters["text_MiB"] = static_cast<double>(text) / MIB;
  state.counters["message_MiB"] = static_cast<double>(frame) / MIB;
}

// In process: the didOpen through the editor reader.
void BM_ReadEscapedDocument(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(1));
  const std::string input = frame_of(true, text_of(size, state.range(0)));
  bool taken = false;
  for (auto _ : state) {
    auto [sender, receiver] = events::Events::make();
    io::StringInput in(input);
    server::read_editor(in, sender);
    taken = false;
    while (auto event = receiver.receive_if([](const events::Event&) { return true; }))
      taken = taken || std::holds_alternative<events::Editor>(*event);
  }
  sizes(state, size, input.size());
  state.counters["taken"] = taken ? 1 : 0;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}

// The documents: a plain 16 MiB text and 5 MiB of control characters (in a
// message of 30 MiB), which the older build took too, and those it refused
// for their messages: 6 MiB of control characters (36 MiB) and
// 16,777,213 bytes of emoji (48 MiB).
constexpr std::int64_t DOCUMENTS[][2] = {{0, 16 << 20}, {1, 5 << 20}, {1, 6 << 20}, {2, 16777213}};

BENCHMARK(BM_ReadEscapedDocument)
    ->Apply([](benchmark::internal::Benchmark* b) {
      b->ArgNames({"escaping", "bytes"});
      for (const auto& d : DOCUMENTS) b->Args({d[0], d[1]});
    })
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Over the wire: `server` 0 is the built server, 1 the one
// TOVIX_BENCH_SERVER names; `open` 1 a didOpen, 0 a didChange of a
// document opened small.
void BM_EscapedDocumentServer(benchmark::State& state) {
  const std::string server = server_of(state.range(0));
  if (server.empty()) {
    state.SkipWithError("TOVIX_BENCH_SERVER names no server to compare with");
    return;
  }
  const bool open = state.range(1) != 0;
  const auto size = static_cast<std::size_t>(state.range(3));
  const std::string frame = frame_of(open, text_of(size, state.range(2)));
  const auto about_it = [](const json& m) {
    return m.value("method", "") == "window/showMessage" ||
           (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == URI);
  };
  double peak = 0;
  bool taken = true;
  for (auto _ : state) {
    // No luau-lsp to find: the server alone.
    testing::LspProcess lsp(server, {"--stdio"}, {{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent-tovix-bench"}});
    lsp.send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", json::object()}});
    lsp.receive();
    if (!open) {
      lsp.send({{"jsonrpc", "2.0"},
                {"method", "textDocument/didOpen"},
                {"params",
                 {{"textDocument", {{"uri", URI}, {"languageId", "tovix"}, {"version", 1}, {"text", "return 1\n"}}}}}});
      lsp.receive_until(about_it);
    }
    const double before = status_mib(lsp.pid(), "VmRSS:");
    std::ofstream(("/proc/" + std::to_string(lsp.pid()) + "/clear_refs").c_str()) << "5";
    const auto start = Clock::now();
    lsp.send_raw(frame);
    std::vector<json> seen;
    auto heard = lsp.receive_until(about_it, nullptr, std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!heard) {
      state.SkipWithError("nothing heard of the document");
      return;
    }
    // Whatever it said of the document has come once a request after it is answered.
    lsp.send({{"jsonrpc", "2.0"},
              {"id", 1},
              {"method", "textDocument/documentSymbol"},
              {"params", {{"textDocument", {{"uri", URI}}}}}});
    lsp.receive_until([](const json& m) { return m.value("id", json()) == 1; }, &seen);
    seen.push_back(*heard);
    taken = std::none_of(seen.begin(), seen.end(),
                         [](const json& m) { return m.value("method", "") == "window/showMessage"; });
    state.SetIterationTime(seconds);
    peak = std::max(peak, status_mib(lsp.pid(), "VmHWM:") - before);
    lsp.close_stdin();
    lsp.wait();
  }
  sizes(state, size, frame.size());
  state.counters["taken"] = taken ? 1 : 0;
  state.counters["peak_MiB"] = peak;
  state.counters["peak_per_text_byte"] = peak * MIB / static_cast<double>(size);
}
BENCHMARK(BM_EscapedDocumentServer)
    ->Apply([](benchmark::internal::Benchmark* b) {
      b->ArgNames({"server", "open", "escaping", "bytes"});
      for (int open = 1; open >= 0; --open)
        for (const auto& d : DOCUMENTS)
          for (int server = 0; server < 2; ++server) b->Args({server, open, d[0], d[1]});
    })
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
