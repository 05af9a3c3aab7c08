#pragma once

// A server driven over stdio like an editor, with the stand-in as its
// child: the end-to-end benchmarks that script the child's answers share it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lsp_process.h"
#include "workspace/project.h"

namespace tovix_bench {

// A request (with `id`) or a notification.
inline nlohmann::json message(const std::string& method, nlohmann::json params, std::optional<int> id = std::nullopt) {
  nlohmann::json m = {{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (id) m["id"] = *id;
  return m;
}

// `binary` started for the project in `root`/project, its home in
// `root`/home and the stand-in's script in `root`/script.json; `ready` once
// it is initialized and has started its child.
struct StandInServer {
  using json = nlohmann::json;
  using Clock = std::chrono::steady_clock;
  static constexpr auto PATIENCE = std::chrono::seconds(300);

  StandInServer(const std::string& binary, const std::filesystem::path& root)
      : lsp(binary, {"--stdio"},
            {{"HOME", (root / "home").string()}, {"TOVIX_STAND_IN_SCRIPT", (root / "script.json").string()}}) {
    lsp.send(message("initialize",
                     {{"processId", nullptr},
                      {"rootUri", tovix_lsp::project::path_to_uri(root / "project")},
                      {"capabilities", {{"workspace", {{"configuration", true}}}}}},
                     next++));
    ready = until([](const json& m) { return m.contains("result"); }).has_value();
    lsp.send(message("initialized", json::object()));
    ready = ready && until([](const json& m) {
                       return m.value("method", "") == "window/logMessage" &&
                              m["params"]["message"].get<std::string>().starts_with("tovix: luau-lsp: ");
                     }).has_value();
  }

  // Reads until `wanted` (answering the server's requests on the way).
  std::optional<json> until(const std::function<bool(const json&)>& wanted) {
    const auto deadline = Clock::now() + PATIENCE;
    while (Clock::now() < deadline) {
      auto m = lsp.receive(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!m) return std::nullopt;
      if (m->contains("id") && m->contains("method")) {
        json result = nullptr;
        if ((*m)["method"] == "workspace/configuration")
          result = json::array({json::object(), {{"luauLsp", {{"path", TOVIX_STAND_IN_BINARY}}}}});
        lsp.send({{"jsonrpc", "2.0"}, {"id", (*m)["id"]}, {"result", result}});
      }
      if (wanted(*m)) return m;
    }
    return std::nullopt;
  }

  // Sends a request and reads until its answer.
  std::optional<json> ask(const std::string& method, json params) {
    const int id = next++;
    lsp.send(message(method, std::move(params), id));
    return until([&](const json& m) { return !m.contains("method") && m.value("id", json()) == id; });
  }

  void stop() {
    (void)ask("shutdown", nullptr);
    lsp.send(message("exit", nullptr));
    lsp.close_stdin();
    (void)lsp.wait(std::chrono::seconds(10));
  }

  tovix_lsp::testing::LspProcess lsp;
  int next = 1;
  bool ready = false;
};

}  // namespace tovix_bench
