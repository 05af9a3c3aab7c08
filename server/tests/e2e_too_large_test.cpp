// A document past the size limit, over the wire: the user is told once,
// naming the file and its size; it is then kept as too large (its edits
// ignored, requests about it answered null, without a word each) until it
// is closed, and a file at the limit is taken however its text is escaped.

#include <gtest/gtest.h>

#include "core/jsonrpc.h"
#include "editor_session.h"
#include "stand_in_child.h"
#include "workspace/project.h"

namespace tovix_lsp {
namespace {

using json = nlohmann::json;
using testing::EditorSession;
using testing::method_is;
using Child = testing::StandInChild;

// Sanitizer builds move and compile large texts slowly.
constexpr auto PATIENCE = std::chrono::seconds(120);

std::string told(const std::string& uri, const std::string& what) {
  return "tovix-lsp takes files of up to 16 MiB (16777216 bytes); " + project::uri_to_path(uri)->string() + " " + what +
         ", so it gets no diagnostics or answers.";
}

// A text of exactly `size` bytes: a line of Luau, then a comment.
std::string text_of(std::size_t size) {
  std::string text = "return 1\n--";
  text.resize(size, 'a');
  return text;
}

TEST(TooLargeE2E, TheUserIsToldOnceAndTheDocumentIsKeptAsTooLargeUntilClosed) {
  const std::size_t just_over = jsonrpc::MAX_DOCUMENT + 1;
  const std::size_t past_the_message = jsonrpc::MAX_EDITOR_BODY + 1;
  struct Case {
    const char* what;
    std::size_t opened;   // the size of the text opened
    std::size_t changed;  // then changed to (0: not changed)
    const char* said;
  } cases[] = {
      {"opened just over the limit", just_over, 0, "is 16777217 bytes"},
      {"opened in a message too long to take", past_the_message, 0, nullptr},
      {"grown just past the limit by an edit", 100, just_over,
       "is now 16777217 bytes; once it is smaller, close it and open it again"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child child;
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("big.tovix", text_of(c.opened));
    if (c.changed > 0) {
      ASSERT_TRUE(s.diagnostics(uri));
      s.change(uri, text_of(c.changed), 2);
    }
    const std::string said = c.said ? c.said : "is " + std::to_string(past_the_message) + " bytes";
    const auto shown = s.wait_for([](const json& m) { return method_is(m, "window/showMessage"); }, PATIENCE);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->at("params"), (json{{"message", told(uri, said)}, {"type", 2}}));
    const std::size_t from = s.history().size();

    // Edits, saves and requests: ignored, and answered null, without a word.
    json edit = {{"range", {{"end", {{"character", 0}, {"line", 0}}}, {"start", {{"character", 0}, {"line", 0}}}}},
                 {"text", "local x = 1\n"}};
    s.notify("textDocument/didChange",
             {{"textDocument", {{"uri", uri}, {"version", 3}}}, {"contentChanges", json::array({edit})}});
    s.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}});
    const json at = EditorSession::at(uri, {{"character", 0}, {"line", 0}});
    for (const char* method : {"textDocument/hover", "textDocument/completion", "textDocument/definition",
                               "textDocument/inlayHint", "textDocument/documentSymbol", "textDocument/foldingRange"}) {
      SCOPED_TRACE(method);
      EXPECT_EQ(s.request(method, at).value("result", json("no result")), json(nullptr));
    }
    s.settle();
    const auto since = s.history();
    for (std::size_t i = from; i < since.size(); ++i) {
      EXPECT_FALSE(method_is(since[i], "window/logMessage")) << since[i].dump();
      EXPECT_FALSE(method_is(since[i], "window/showMessage")) << since[i].dump();
      EXPECT_FALSE(method_is(since[i], "textDocument/publishDiagnostics") && since[i].at("params").at("uri") == uri)
          << since[i].dump().substr(0, 200);
    }

    // Closed, it is forgotten: opened again smaller, it is taken as any,
    // and luau-lsp, which never saw it large, is given it.
    s.close(uri);
    EXPECT_EQ(s.open("big.tovix", "local create = nil\nreturn <Frame />\n", 4), uri);
    const std::size_t opened = c.changed > 0 ? 2 : 1;
    EXPECT_TRUE(child.count(s, "textDocument/didOpen", opened));
    EXPECT_EQ(child.record.of("textDocument/didOpen").size(), opened);
  }
}

// The limit is on the file's text, not on its message: a text at the limit
// whose line feeds and quotes make its message larger is taken.
TEST(TooLargeE2E, AFileAtTheLimitIsTakenHoweverItsTextIsEscaped) {
  std::string text = "return 1\n";
  const std::string line = "-- \"" + std::string(90, 'a') + "\"\n";
  while (text.size() + line.size() <= jsonrpc::MAX_DOCUMENT) text += line;
  text.resize(jsonrpc::MAX_DOCUMENT, ' ');
  ASSERT_GT(json(text).dump().size(), jsonrpc::MAX_DOCUMENT + jsonrpc::MAX_DOCUMENT / 32);
  EditorSession s;
  const std::string uri = s.open("at_limit.tovix", text);
  const auto published = s.wait_for(
      [&](const json& m) {
        return method_is(m, "window/showMessage") ||
               (method_is(m, "textDocument/publishDiagnostics") && m.at("params").at("uri") == uri);
      },
      PATIENCE);
  ASSERT_TRUE(published);
  EXPECT_TRUE(method_is(*published, "textDocument/publishDiagnostics"));
}

}  // namespace
}  // namespace tovix_lsp
