// A document past the size limit, over the wire: the user is told once,
// naming the file and its size; it is then kept as too large (its edits
// ignored, requests about it answered null, without a word each) until it
// is closed, and a file within the limit is taken however its text is
// escaped.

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

// A text of exactly `size` bytes: a line of Luau, then a comment of
// `character` repeated (and ASCII to make up the size).
std::string text_of(std::size_t size, const std::string& character = "a") {
  std::string text = "return 1\n--";
  while (text.size() + character.size() <= size) text += character;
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
      {"opened in a message too long to take", past_the_message, 0, "is 34603009 bytes"},
      {"grown just past the limit by an edit", 100, just_over,
       "is now 16777217 bytes; once it is smaller, close it and open it again"},
      {"sent an edit too long to take", 100, past_the_message,
       "was sent edits of 34603009 bytes; once it is smaller, close it and open it again"},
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
    const auto shown = s.wait_for([](const json& m) { return method_is(m, "window/showMessage"); }, PATIENCE);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->at("params"), (json{{"message", told(uri, c.said)}, {"type", 2}}));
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

// The frame of a didOpen of `uri`, or of a didChange to the whole text,
// whose text is sent as `sent` (a JSON string).
std::string frame_of(const std::string& method, const std::string& uri, const std::string& sent) {
  const bool open = method == "textDocument/didOpen";
  const std::string before =
      R"({"jsonrpc":"2.0","method":")" + method + R"(","params":{)" +
      (open ? R"("textDocument":{"languageId":"tovix","text":)" : R"("contentChanges":[{"text":)");
  const std::string after = open ? R"(,"uri":")" + uri + R"(","version":1}}})"
                                 : R"(}],"textDocument":{"uri":")" + uri + R"(","version":2}}})";
  std::string frame = "Content-Length: " + std::to_string(before.size() + sent.size() + after.size()) + "\r\n\r\n";
  frame.reserve(frame.size() + before.size() + sent.size() + after.size());
  ((frame += before) += sent) += after;
  return frame;
}

// The limit is on the file's text, however its message escapes it: as an
// editor that escapes every character past ASCII sends it (twelve bytes for
// an emoji's four) or a text of control characters (six bytes for one), a
// text within the limit is taken, opened or sent as an edit, and one just
// past it is told by its own size.
TEST(TooLargeE2E, EscapingNeverDecidesWhatIsTaken) {
  const std::string EMOJI = "\xf0\x9f\x98\x80";
  const std::string CONTROL = "\x01";
  const std::size_t just_over = jsonrpc::MAX_DOCUMENT + 1;
  struct Case {
    const char* what;
    std::size_t size;
    std::string character;
  } cases[] = {
      {"emoji just within the limit", 16777213, EMOJI},
      {"6 MiB of control characters", std::size_t{6} << 20, CONTROL},
      {"plain, just over the limit", just_over, "a"},
      {"emoji, just over the limit", just_over, EMOJI},
      {"control characters, just over the limit", just_over, CONTROL},
  };
  EditorSession s;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The text as it is sent, every character past ASCII escaped.
    const std::string sent = json(text_of(c.size, c.character)).dump(-1, ' ', true);
    ASSERT_GE(sent.size(), c.character == "a" ? c.size : 3 * (c.size - 12));
    for (const char* method : {"textDocument/didOpen", "textDocument/didChange"}) {
      SCOPED_TRACE(method);
      const bool open = method == std::string("textDocument/didOpen");
      const std::string uri = s.uri("escaped" + std::to_string(++n) + ".tovix");
      if (!open) {
        ASSERT_EQ(s.open("escaped" + std::to_string(n) + ".tovix", "return 1\n"), uri);
        ASSERT_TRUE(s.diagnostics(uri));
      }
      s.process().send_raw(frame_of(method, uri, sent));
      // Within the limit it is published; past it (its diagnostics cleared
      // first, when it was open) the user is told.
      const bool within = c.size <= jsonrpc::MAX_DOCUMENT;
      const auto heard = s.wait_for(
          [&](const json& m) {
            return method_is(m, "window/showMessage") ||
                   (within && method_is(m, "textDocument/publishDiagnostics") && m.at("params").at("uri") == uri);
          },
          PATIENCE);
      ASSERT_TRUE(heard);
      if (within) {
        EXPECT_TRUE(method_is(*heard, "textDocument/publishDiagnostics")) << heard->dump().substr(0, 300);
        continue;
      }
      const std::string size = std::to_string(c.size);
      EXPECT_EQ(heard->at("params").at("message"),
                told(uri, open ? "is " + size + " bytes"
                               : "is now " + size + " bytes; once it is smaller, close it and open it again"));
    }
  }
}

}  // namespace
}  // namespace tovix_lsp
