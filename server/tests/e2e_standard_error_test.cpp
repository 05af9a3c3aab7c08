// The built tovix-lsp with its standard error a pipe that the editor never
// reads: the trace fills it, and the server must go on regardless.

#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "lsp_process.h"

namespace tovix_lsp {
namespace {

using json = nlohmann::json;
using testing::LspProcess;

const std::string BINARY = TOVIX_LSP_BINARY;

TEST(StandardErrorE2E, AnEditorThatNeverReadsItStopsNothing) {
  LspProcess lsp(BINARY, {}, {}, testing::StandardError::UnreadPipe);
  const std::string uri = "file:///tmp/tovix-unread-stderr/Screen.tovix";
  std::string text = "local function Screen()\n  return <Frame>\n";
  // Enough elements that some answers, and so some trace lines, are larger
  // than what a pipe takes at once.
  for (int i = 0; i < 40; ++i) text += "    <TextLabel Text=\"row " + std::to_string(i) + "\"/>\n";
  text += "  </Frame>\nend\n";
  lsp.send(json{{"jsonrpc", "2.0"}, {"method", "$/setTrace"}, {"params", {{"value", "verbose"}}}});
  lsp.send(
      json{{"jsonrpc", "2.0"},
           {"method", "textDocument/didOpen"},
           {"params", {{"textDocument", {{"uri", uri}, {"languageId", "tovix"}, {"version", 1}, {"text", text}}}}}});
  const auto request = [&](int id) {
    if (id % 5 == 0)
      return json{{"jsonrpc", "2.0"},
                  {"id", id},
                  {"method", "textDocument/documentSymbol"},
                  {"params", {{"textDocument", {{"uri", uri}}}}}};
    return json{
        {"jsonrpc", "2.0"},
        {"id", id},
        {"method", "textDocument/hover"},
        {"params", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 2 + id % 40}, {"character", 7}}}}}};
  };

  constexpr int REQUESTS = 3000;
  constexpr int BATCH = 100;
  std::size_t to_editor = 0;  // every message the editor was sent, each traced or counted as dropped
  int answered = 0;
  // False once an answer fails to come: a server stuck on its standard error
  // answers nothing more.
  const auto answer = [&](int id) {
    std::vector<json> others;
    auto got = lsp.receive_until([](const json& m) { return m.contains("id"); }, &others);
    to_editor += others.size() + (got ? 1 : 0);
    if (got && got->at("id") == id && got->contains("result")) ++answered;
    return got.has_value();
  };
  for (int first = 1; first <= REQUESTS; first += BATCH) {
    for (int id = first; id < first + BATCH; ++id) lsp.send(request(id));
    for (int id = first; id < first + BATCH; ++id) ASSERT_TRUE(answer(id)) << answered << " answered";
  }
  EXPECT_EQ(answered, REQUESTS);

  // Read at last: what could not be written was dropped, and once there is
  // room the count is said, before the next line.
  const std::string unread = lsp.read_stderr();
  EXPECT_GE(unread.size(), std::size_t{4096});
  lsp.send(request(REQUESTS + 1));
  answer(REQUESTS + 1);
  EXPECT_EQ(answered, REQUESTS + 1);
  const std::string after = lsp.read_stderr();
  EXPECT_TRUE(std::regex_search(after, std::regex("(^|\n)tovix-lsp: [0-9]+ lines of the log were dropped\n-> \\{")))
      << after.substr(0, 500);

  // Whole lines only, none garbled, and every message either traced or
  // counted as dropped.
  const std::regex note("tovix-lsp: ([0-9]+) lines? of the log (was|were) dropped");
  std::istringstream lines(unread + after);
  std::size_t traced = 0, dropped = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, note)) {
      dropped += std::stoul(m[1]);
    } else {
      ASSERT_EQ(line.rfind("-> ", 0), 0u) << line.substr(0, 200);
      ASSERT_TRUE(json::accept(line.substr(3))) << line.substr(0, 200);
      ++traced;
    }
  }
  EXPECT_GT(dropped, 0u);
  EXPECT_EQ(traced + dropped, to_editor);
  EXPECT_FALSE(lsp.sanitizer_report());

  // Reading nothing more, the editor ends its input: the server ends.
  lsp.close_stdin();
  EXPECT_EQ(lsp.wait(), 0);
}

}  // namespace
}  // namespace tovix_lsp
