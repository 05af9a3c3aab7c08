// The built tovix-lsp with its trace on standard error, a pipe that the
// editor never reads (the server must go on regardless) or reads late
// (every line must reach it).

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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

  // Read at last: what waited comes out as the editor reads, and where
  // lines were dropped their count stands in their place, before the next
  // line kept.
  const std::string unread = lsp.read_stderr();
  EXPECT_GE(unread.size(), std::size_t{4096});
  lsp.send(request(REQUESTS + 1));
  answer(REQUESTS + 1);
  EXPECT_EQ(answered, REQUESTS + 1);
  const std::string last = "-> {\"id\":" + std::to_string(REQUESTS + 1) + ",";
  ASSERT_TRUE(lsp.read_stderr_until([&](const std::string& all) {
    const auto at = all.find(last);
    return at != std::string::npos && all.find('\n', at) != std::string::npos;
  }));
  const std::string all = lsp.stderr_text();
  EXPECT_NE(all.find(" lines of the log were dropped\n-> {"), std::string::npos);

  // Whole lines only, none garbled, and every message either traced or
  // counted as dropped.
  const std::regex note("tovix-lsp: ([0-9]+) lines? of the log (was|were) dropped");
  std::istringstream lines(all);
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

TEST(StandardErrorE2E, AnEditorThatReadsItSlowerThanABurstComesGetsEveryPublicationEchoedWhole) {
  LspProcess lsp(BINARY, {}, {}, testing::StandardError::UnreadPipe);
  lsp.send(json{{"jsonrpc", "2.0"}, {"method", "$/setTrace"}, {"params", {{"value", "verbose"}}}});
  // Eight files of 300 errors each: every publication's trace line is
  // larger than the pipe, and all come before the editor reads any.
  constexpr int FILES = 8;
  std::string text = "local create = vide.create\n";
  for (int i = 0; i < 300; ++i) text += "local label" + std::to_string(i) + " = <Txtlabel Text=\"x\"/>\n";
  for (int file = 0; file < FILES; ++file) {
    const std::string uri = "file:///tmp/tovix-read-stderr/Screen" + std::to_string(file) + ".tovix";
    lsp.send(
        json{{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params", {{"textDocument", {{"uri", uri}, {"languageId", "tovix"}, {"version", 1}, {"text", text}}}}}});
  }
  // Asked last, answered last: its echo comes after all the others.
  lsp.send(json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "shutdown"}});
  std::vector<std::string> published;
  std::optional<std::string> answer;
  while (!answer) {
    auto body = lsp.receive_text();
    ASSERT_TRUE(body) << published.size() << " published";
    const json message = json::parse(*body);
    if (message.contains("id")) {
      answer = body;
    } else if (message.value("method", "") == "textDocument/publishDiagnostics") {
      EXPECT_EQ(message["params"]["diagnostics"].size(), 300u);
      published.push_back(*body);
    }
  }
  ASSERT_EQ(published.size(), std::size_t{FILES});
  // Read at last, and as long as it takes.
  const std::string last = "-> " + *answer + "\n";
  ASSERT_TRUE(lsp.read_stderr_until([&](const std::string& all) { return all.find(last) != std::string::npos; }));

  const std::string all = lsp.stderr_text();
  std::size_t echoed = 0;
  for (const std::string& body : published) echoed += all.find("-> " + body + "\n") != std::string::npos;
  EXPECT_EQ(echoed, std::size_t{FILES});
  EXPECT_EQ(all.find("of the log"), std::string::npos) << "nothing dropped";
  EXPECT_GT(all.size(), FILES * std::size_t{65536});
  EXPECT_FALSE(lsp.sanitizer_report());
  lsp.send(json{{"jsonrpc", "2.0"}, {"method", "exit"}});
  EXPECT_EQ(lsp.wait(), 0);
}

}  // namespace
}  // namespace tovix_lsp
