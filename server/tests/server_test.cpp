/*
 * Tests a Server end to end without an editor: a Fixture builds it over a string output and an
 * event channel, and feeds it parsed JSON-RPC messages through guarded as if they came from the
 * editor. Each test then splits the written output into framed JSON bodies and compares them, or
 * reads the server's public state. The tests cover error guarding, refusals, initialize,
 * configuration ids, tracing, once-keys, child exits, document sync and watched files. The Loop
 * fixture also queues events on the channel and drains them with serve on the calling thread.
 */
#include "core/server.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "framed.h"

namespace tovix_lsp::server {
namespace {

using json = nlohmann::json;

using testing::framed_bodies;

// The handler table is the standard one with two entries swapped for throwing lambdas. The fields
// are declared in dependency order: members are built in declaration order, so handlers, out and
// channel exist before server takes them. Reordering them would hand the server unbuilt members.
struct Fixture {
  // Hover throws a runtime_error and the extra notification throws a logic_error, so the guard is
  // shown catching both exception types.
  Fixture() : handlers(Handlers::standard()) {
    auto fail = [](Server&, const json&, json) -> Reply { throw std::runtime_error("boom"); };
    handlers.requests["textDocument/hover"] = fail;
    handlers.notifications["test/fail"] = [](Server&, json) { throw std::logic_error("boom"); };
  }
  // ASSERT_TRUE inside this void helper only returns from the helper; the calling test goes on,
  // with the failure recorded.
  void editor(const std::string& text) {
    auto message = jsonrpc::from_value(json::parse(text));
    ASSERT_TRUE(message);
    // The true marks the message as coming from the editor, which decides whether a failure gets
    // an error reply as well as a log.
    server.guarded(std::move(*message), true);
  }
  Handlers handlers;
  io::StringOutput out;
  // The sender is handed to the server and to spawned children; the receiver is only drained by
  // Loop::run through serve.
  std::pair<events::Events::Sender, events::Events::Receiver> channel = events::Events::make();
  Server server{out, channel.first, handlers};
};

// A throwing request yields two frames in order: an error-level log (type 1) naming the method,
// then an internal-error reply (-32603) under the request's own id 5.
TEST(Guard, FailingRequestIsLoggedAndAnswered) {
  Fixture f;
  f.editor(R"({"id":5,"method":"textDocument/hover","params":{}})");
  auto sent = framed_bodies(f.out.data);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dump(),
            R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":"tovix: internal error handling )"
            R"(textDocument/hover — please report it","type":1}})");
  EXPECT_EQ(sent[1].dump(),
            R"({"error":{"code":-32603,"message":"tovix-lsp could not handle this request"},"id":5,"jsonrpc":"2.0"})");
}

// A notification has no id to answer, so the throw produces only the log frame.
TEST(Guard, FailingNotificationIsOnlyLogged) {
  Fixture f;
  f.editor(R"({"method":"test/fail"})");
  auto sent = framed_bodies(f.out.data);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.at(0).at("params").at("message"), "tovix: internal error handling test/fail — please report it");
}

// The response and child handlers are made to throw as well. Each case must produce a log and no
// error reply: messages marked as not from the editor, and responses even when from the editor.
// Responses are labelled "a response" in the log, since they carry no method.
TEST(Guard, FailuresOtherThanEditorRequestsAreOnlyLogged) {
  Fixture f;
  f.handlers.response = [](Server&, json, json) { throw std::runtime_error("boom"); };
  f.handlers.child = [](Server&, jsonrpc::Message) { throw std::runtime_error("boom"); };
  struct Case {
    const char* message;
    bool from_editor;
    const char* label;
  } cases[] = {
      {R"({"id":1,"method":"workspace/configuration"})", false, "workspace/configuration"},
      {R"({"method":"textDocument/publishDiagnostics"})", false, "textDocument/publishDiagnostics"},
      {R"({"id":2,"result":null})", false, "a response"},
      {R"({"id":3,"result":[null,null]})", true, "a response"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The shared fixture keeps writing to the same buffer, so it is cleared for each case to count
    // only that case's frames.
    f.out.data.clear();
    auto message = jsonrpc::from_value(json::parse(c.message));
    ASSERT_TRUE(message);
    f.server.guarded(std::move(*message), c.from_editor);
    auto sent = framed_bodies(f.out.data);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"message":)"
                              R"("tovix: internal error handling )" +
                                  std::string(c.label) + R"( — please report it","type":1}})");
  }
}

// A method with no handler is refused with -32601, and the string id "a" is echoed back unchanged.
TEST(Requests, UnknownMethodIsRefused) {
  Fixture f;
  f.editor(R"({"id":"a","method":"textDocument/formatting"})");
  auto sent = framed_bodies(f.out.data);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0].dump(),
      R"({"error":{"code":-32601,"message":"textDocument/formatting is not supported"},"id":"a","jsonrpc":"2.0"})");
}

// Not taken for a response, which would go unanswered.
TEST(Requests, ARequestWhoseMethodIsNoStringIsRefusedUnderItsId) {
  // Each id is echoed exactly as sent (number, string or array) in a -32600 reply, whatever type
  // the bad method has.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"jsonrpc":"2.0","id":13,"method":5})", "13"},
      {R"({"id":"q","method":null,"params":{}})", R"("q")"},
      {R"({"id":[1],"method":{"m":1}})", "[1]"},
  };
  for (const auto& [message, id] : cases) {
    SCOPED_TRACE(message);
    // A fresh fixture per case keeps earlier output out of the frame count.
    Fixture f;
    f.editor(message);
    auto sent = framed_bodies(f.out.data);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dump(), std::string(R"({"error":{"code":-32600,"message":"invalid request"},"id":)") + id +
                                  R"(,"jsonrpc":"2.0"})");
  }
}

// Initialize reads snippetSupport from capabilities.textDocument.completion.completionItem and
// answers with the fixed capability set and serverInfo.
TEST(Requests, InitializeAnswersTheCapabilities) {
  Fixture f;
  f.editor(R"({"id":1,"method":"initialize","params":{"capabilities":{"textDocument":{"completion":)"
           R"({"completionItem":{"snippetSupport":true}}}}}})");
  EXPECT_TRUE(f.server.snippet_support);
  auto sent = framed_bodies(f.out.data);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.at(0).at("result").dump(),
            R"({"capabilities":{"codeActionProvider":{"codeActionKinds":["quickfix"]},"completionProvider":)"
            R"({"resolveProvider":false,"triggerCharacters":["<","/"," ",".",":","'","\"","\n"]},)"
            R"("definitionProvider":true,"documentHighlightProvider":true,"documentSymbolProvider":true,)"
            R"("foldingRangeProvider":true,"hoverProvider":true,"inlayHintProvider":true,"referencesProvider":true,)"
            R"("renameProvider":{"prepareProvider":true},"selectionRangeProvider":true,"semanticTokensProvider":)"
            R"({"full":true,"legend":{"tokenModifiers":[],"tokenTypes":["class","function"]}},)"
            R"("signatureHelpProvider":{"triggerCharacters":["(",","]},"textDocumentSync":{"change":2,)"
            R"("openClose":true,"save":{"includeText":false}},"typeDefinitionProvider":true},)"
            R"x("serverInfo":{"name":"tovix-lsp","version":"0.1.2 (tovix 0.1.3)"}})x");

  // Only a JSON boolean true enables snippets; the string "true", false and null all clear the
  // flag. Each new initialize recomputes it, so the true from the first request does not persist.
  for (const char* snippet : {R"("true")", "false", "null"}) {
    SCOPED_TRACE(snippet);
    f.editor(std::string(R"({"id":2,"method":"initialize","params":{"capabilities":{"textDocument":)"
                         R"({"completion":{"completionItem":{"snippetSupport":)") +
             snippet + "}}}}}}");
    EXPECT_FALSE(f.server.snippet_support);
  }
  // Array params are still stored as init_params, and with no object to read from, snippet support
  // stays off.
  f.editor(R"({"id":3,"method":"initialize","params":[]})");
  EXPECT_FALSE(f.server.snippet_support);
  EXPECT_EQ(f.server.init_params, json::array());
}

// Both initialized and didChangeConfiguration send a workspace/configuration request for the two
// sections, with ids counting up from 1. The ids still awaiting an answer are kept in
// config_requests.
TEST(Notifications, ConfigurationRequestsTakeConsecutiveIds) {
  Fixture f;
  f.editor(R"({"method":"initialized","params":{}})");
  f.editor(R"({"method":"workspace/didChangeConfiguration","params":{}})");
  auto sent = framed_bodies(f.out.data);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dump(), R"({"id":1,"jsonrpc":"2.0","method":"workspace/configuration","params":{"items":)"
                            R"([{"section":"luau-lsp"},{"section":"tovix"}]}})");
  EXPECT_EQ(sent.at(1).at("id"), 2);
  EXPECT_EQ(f.server.config_requests, (std::unordered_set<std::int64_t>{1, 2}));
  // The answer carries one value per requested section; matching id 1 removes only that id, and 2
  // stays pending.
  f.editor(R"({"id":1,"result":[null,null]})");
  EXPECT_EQ(f.server.config_requests, (std::unordered_set<std::int64_t>{2}));
}

// Only the exact string "off" turns tracing off. An empty string, a number, a missing value or
// null params all turn it on. Each such case follows an "off" case, so it is seen actually
// switching the flag back to true.
TEST(Notifications, SetTrace) {
  Fixture f;
  struct Case {
    const char* params;
    bool trace;
  } cases[] = {
      {R"({"value":"off"})", false},
      {R"({"value":"messages"})", true},
      {R"({"value":""})", true},
      {R"({"value":"off"})", false},
      {R"({"value":3})", true},
      {R"({"value":"off"})", false},
      {R"({})", true},
      {R"({"value":"off"})", false},
      {R"(null)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    f.editor(std::string(R"({"method":"$/setTrace","params":)") + c.params + "}");
    EXPECT_EQ(f.server.trace, c.trace);
  }
}

// first_time is true once per key for the server's lifetime; keys differing only in prefix are
// separate.
TEST(Logging, OnceKeysStayForTheRun) {
  Fixture f;
  EXPECT_TRUE(f.server.first_time("sent:file:///a.luau"));
  EXPECT_FALSE(f.server.first_time("sent:file:///a.luau"));
  EXPECT_TRUE(f.server.first_time("heard:file:///a.luau"));
}

TEST(ChildExit, OnlyTheCurrentChildsEndCountsAndWarnsUnlessShuttingDown) {
  Fixture f;
  // An open document is needed so the child's exit can be seen resetting its child.open flag.
  f.editor(R"({"method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.tovix","text":""}}})");
  // Spawns a child with --stdio that reports to the fixture's sender, then adopts it and marks the
  // document as opened in it.
  auto start = [&] {
    auto child = proxy::Proxy::spawn(TOVIX_STAND_IN_BINARY, {"--stdio"}, f.channel.first);
    ASSERT_TRUE(child) << child.error().message;
    f.server.child.adopt(std::move(*child), true);
    f.server.documents.get("file:///a.tovix")->child.open = true;
  };
  start();
  // The number identifies this spawn; child_exited compares against it, so an exit reported for
  // any other number is ignored.
  const std::uint64_t first = f.server.child.child()->number();
  f.out.data.clear();
  f.server.child_exited(first + 1);  // not ours: nothing happens
  EXPECT_TRUE(f.server.child.running());
  EXPECT_EQ(f.out.data, "");

  // It is let go of and looked for again.
  f.server.child_exited(first);
  EXPECT_FALSE(f.server.child.running());
  EXPECT_FALSE(f.server.child.ready());
  EXPECT_FALSE(f.server.documents.get("file:///a.tovix")->child.open);
  // The exit starts a new search for the child; it is cleared here so the check after the second
  // exit sees only what that exit set.
  EXPECT_TRUE(f.server.search);
  f.server.search.reset();
  auto sent = framed_bodies(f.out.data);
  ASSERT_EQ(sent.size(), 1u);
  // The restart notice is logged as a warning (type 2), not an error.
  EXPECT_EQ(sent.at(0).at("params").dump(), R"({"message":"tovix: luau-lsp exited — starting it again","type":2})");

  start();
  f.out.data.clear();
  // Once shutdown is requested, the current child's exit still stops it, but starts no search and
  // writes nothing.
  f.server.shutdown_requested = true;
  f.server.child_exited(f.server.child.child()->number());
  EXPECT_FALSE(f.server.child.running());
  EXPECT_FALSE(f.server.search);
  EXPECT_EQ(f.out.data, "");
}

}  // namespace
}  // namespace tovix_lsp::server

namespace tovix_lsp::server {
namespace {

TEST(DocumentSync, ChangeThatCannotApplyIsLoggedAndWhatAppliedIsPublished) {
  Fixture f;
  f.editor(
      R"({"method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.tovix","text":"ab\ncd","version":1.5}}})");
  ASSERT_NE(f.server.documents.get("file:///a.tovix"), nullptr);
  EXPECT_EQ(f.server.documents.get("file:///a.tovix")->document.version(), 0);
  f.out.data.clear();
  f.editor(
      R"({"method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///a.tovix","version":2},)"
      R"("contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"text":"X"},)"
      R"({"range":{"start":{"line":9,"character":0},"end":{"line":9,"character":1}},"text":"Y"},)"
      R"({"range":{"start":{"line":1,"character":1},"end":{"line":1,"character":2}},"text":"Z"}]}})");
  auto sent = framed_bodies(f.out.data);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent.at(0).at("params").dump(),
            R"({"message":"tovix: lost track of an edit — reopen the file to resynchronise","type":1})");
  EXPECT_EQ(sent.at(1).at("method"), "textDocument/publishDiagnostics");
  EXPECT_EQ(f.server.documents.get("file:///a.tovix")->document.text(), "Xb\ncZ");

  f.out.data.clear();
  // A change to a document that was never opened still writes exactly one frame.
  f.editor(
      R"({"method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///never.tovix"},"contentChanges":[]}})");
  EXPECT_EQ(framed_bodies(f.out.data).size(), 1u);
}

// Closing publishes an empty diagnostic list for the URI even if it was never opened, so the
// editor is cleared either way.
TEST(DocumentSync, CloseClearsDiagnosticsEvenForUnknownDocuments) {
  Fixture f;
  f.editor(R"({"method":"textDocument/didClose","params":{"textDocument":{"uri":"file:///x.tovix"}}})");
  auto sent = framed_bodies(f.out.data);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0].dump(),
      R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":[],"uri":"file:///x.tovix"}})");
}

// Each malformed params value must write nothing and open no document. didClose is skipped for the
// last case: its URI is valid, and closing it would publish empty diagnostics, as the previous
// test shows.
TEST(DocumentSync, MalformedNotificationsAreIgnored) {
  Fixture f;
  for (const char* params : {"null", "[]", R"({"textDocument":3})", R"({"textDocument":{"uri":1,"text":"x"}})",
                             R"({"textDocument":{"uri":"file:///a"}})"}) {
    SCOPED_TRACE(params);
    f.editor(std::string(R"({"method":"textDocument/didOpen","params":)") + params + "}");
    f.editor(std::string(R"({"method":"textDocument/didSave","params":)") + params + "}");
    if (!std::string_view(params).contains("file:"))
      f.editor(std::string(R"({"method":"textDocument/didClose","params":)") + params + "}");
  }
  EXPECT_EQ(f.out.data, "");
  EXPECT_TRUE(f.server.documents.uris().empty());
}

}  // namespace
}  // namespace tovix_lsp::server

namespace tovix_lsp::server {
namespace {

// A save of an unopened file writes nothing. On open, the generated URI swaps the .tovix extension
// for .luau and keeps the percent-encoding. A non-file URI such as untitled:1 gets an empty
// generated URI.
TEST(DocumentSync, OpenRecordsTheGeneratedUriAndSaveOfAnUnopenedFileDoesNothing) {
  Fixture f;
  f.editor(
      R"({"method":"textDocument/didSave","params":{"textDocument":{"uri":"file:///tmp/nowhere/My%20App/a.tovix"}}})");
  EXPECT_EQ(f.out.data, "");  // nothing open, nothing analysed
  f.editor(
      R"({"method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///tmp/nowhere/My%20App/a.tovix","text":""}}})");
  EXPECT_EQ(f.server.documents.get("file:///tmp/nowhere/My%20App/a.tovix")->generated_uri(),
            "file:///tmp/nowhere/My%20App/a.luau");
  f.editor(R"({"method":"textDocument/didOpen","params":{"textDocument":{"uri":"untitled:1","text":""}}})");
  EXPECT_EQ(f.server.documents.get("untitled:1")->generated_uri(), "");
}

}  // namespace
}  // namespace tovix_lsp::server

namespace tovix_lsp::server {
namespace {

namespace fs = std::filesystem;

// The settings map the TextLabel element to Label. Document a uses <Label /> and b uses <Frame />,
// so with valid settings neither has diagnostics.
TEST(DocumentSync, WatchedFilesReloadEveryProject) {
  struct TempDir {
    fs::path path;
    // remove_all with an error_code cannot throw from the destructor, and cleanup runs even when
    // an ASSERT leaves the test early.
    ~TempDir() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } dir{fs::temp_directory_path() / ("tovix-watched-" + std::to_string(std::random_device()()))};
  const fs::path& root = dir.path;
  fs::create_directories(root);
  const fs::path settings = root / "tovix.toml";
  // The temporary stream is flushed and closed at the end of the statement, before the project is
  // read.
  std::ofstream(settings, std::ios::binary) << "[elements]\nTextLabel = \"Label\"\n";
  const std::string a = project::path_to_uri(root / "a.tovix");
  const std::string b = project::path_to_uri(root / "b.tovix");

  Fixture f;
  for (const auto& [uri, text] : {std::pair{a, "local create = vide.create\nreturn <Label />\n"},
                                  std::pair{b, "local create = vide.create\nreturn <Frame />\n"}}) {
    // The messages are built as JSON and dumped, so the URIs from path_to_uri are escaped
    // correctly inside the text.
    f.editor(json{{"method", "textDocument/didOpen"},
                  {"params", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", text}}}}}}
                 .dump());
  }
  for (const json& sent : framed_bodies(f.out.data)) EXPECT_EQ(sent.at("params").at("diagnostics"), json::array());

  // The new file keeps the old modification time, so only forgetting the
  // cached projects shows it.
  const auto mtime = fs::last_write_time(settings);
  std::ofstream(settings, std::ios::binary | std::ios::trunc) << "[elements]\nTextLabel = 3\n";
  // Restoring the old time means a check on modification time alone would keep the cached project.
  fs::last_write_time(settings, mtime);
  f.out.data.clear();
  // An empty changes list still makes every project reload, so the reload does not depend on which
  // paths are reported.
  f.editor(R"({"method":"workspace/didChangeWatchedFiles","params":{"changes":[]}})");

  // Each open document is published once more, as the new file has it.
  std::map<std::string, std::vector<std::string>> published;
  for (const json& sent : framed_bodies(f.out.data)) {
    ASSERT_EQ(sent.at("method"), "textDocument/publishDiagnostics");
    auto& list = published[sent["params"]["uri"]];
    // Each URI must be published exactly once after the reload.
    EXPECT_TRUE(list.empty()) << "published twice";
    for (const json& d : sent.at("params").at("diagnostics")) list.push_back(d.at("message"));
  }
  // Both documents carry the settings error. Only a also loses its Label mapping, so it also gets
  // the undefined-element error.
  const std::string error = "tovix.toml: invalid type: integer `3`, expected a string for key `elements.TextLabel`";
  EXPECT_EQ(published, (std::map<std::string, std::vector<std::string>>{
                           {a, {error, "<Label> is not a Roblox class and is not defined"}},
                           {b, {error}},
                       }));
}

}  // namespace
}  // namespace tovix_lsp::server

namespace tovix_lsp::server {
namespace {

// The main loop over events already waiting on the channel, no threads.
struct Loop : Fixture {
  // The test/text request answers with a document's current text, so a test can see which edits
  // the loop applied, and in what order relative to other events.
  Loop() {
    handlers.requests["test/text"] = [](Server& s, const json&, json params) -> Reply {
      return s.documents.get(params.at("uri").get<std::string>())->document.text();
    };
  }
  void editor_event(json value) { channel.first.send(events::Editor{std::move(value)}); }
  // EditorClosed is queued last, so serve handles every event queued before it and then returns.
  // Its optional error becomes serve's result.
  std::expected<void, io::Error> run(std::optional<io::Error> error = std::nullopt) {
    channel.first.send(events::EditorClosed{std::move(error)});
    return serve(server, channel.second);
  }
};

json change_at_start(const std::string& uri, int version, const std::string& text) {
  json position = {{"line", 0}, {"character", 0}};
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/didChange"},
          {"params",
           {{"textDocument", {{"uri", uri}, {"version", version}}},
            {"contentChanges", json::array({{{"range", {{"start", position}, {"end", position}}}, {"text", text}}})}}}};
}

// Carries no version, so the document starts at the default version.
json open_document(const std::string& uri, const std::string& text) {
  return {{"method", "textDocument/didOpen"}, {"params", {{"textDocument", {{"uri", uri}, {"text", text}}}}}};
}

// Consecutive changes to one document form a burst that is analysed once. A change to another
// document ends the burst, and a later request sees the text after every change before it.
TEST(Loop, EditsWaitingForOneDocumentAreAnalysedOnceAndWhatFollowsSeesTheirText) {
  Loop f;
  const std::string a = "file:///tmp/tovix-loop/a.tovix", b = "file:///tmp/tovix-loop/b.tovix";
  f.editor_event(open_document(a, "return 1\n"));
  f.editor_event(open_document(b, ""));
  // Versions 2 through 51; each "x" goes to the very start, so the text becomes fifty x's followed
  // by "return 1\n".
  for (int i = 0; i < 50; ++i) f.editor_event(change_at_start(a, i + 2, "x"));
  f.editor_event(change_at_start(a, 52, "\""));  // leaves a string open
  json refused = change_at_start(a, 53, "never");
  refused["params"]["contentChanges"][0]["range"]["start"]["line"] = 9;
  f.editor_event(refused);
  f.editor_event(change_at_start(a, 54, "y"));
  f.editor_event(change_at_start(b, 2, "z"));  // another document ends the burst
  f.editor_event(change_at_start(a, 55, "-"));
  f.editor_event({{"id", 1}, {"method", "test/text"}, {"params", {{"uri", a}}}});
  ASSERT_TRUE(f.run());

  std::vector<std::string> seen;
  for (const json& m : framed_bodies(f.out.data)) {
    if (m.value("method", "") == "textDocument/publishDiagnostics")
      seen.push_back(m.at("params").at("uri").get<std::string>() + " " +
                     std::to_string(m.at("params").at("diagnostics").size()));
    else if (m.value("method", "") == "window/logMessage")
      seen.push_back(m.at("params").at("message"));
    else
      seen.push_back(m.dump());
  }
  // The inserts stack in reverse order: "y", then the quote, then the fifty x's, then the original
  // text. The "-" from version 55 comes first, before all of them.
  const std::string text = "y\"" + std::string(50, 'x') + "return 1\n";
  // The opens publish a and b with no diagnostics. The burst for a (versions 2 to 54) logs the
  // lost edit once and publishes once, with one diagnostic from the unclosed quote. Then b is
  // published once for its change, a once more for "-", and finally the reply to the text request.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      a + " 0",
                      b + " 0",
                      "tovix: lost track of an edit — reopen the file to resynchronise",
                      a + " 1",
                      b + " 0",
                      a + " 1",
                      json{{"id", 1}, {"jsonrpc", "2.0"}, {"result", "-" + text}}.dump(),
                  }));
  EXPECT_EQ(f.server.documents.get(a)->document.version(), 55);
}

// A refused message is answered with its own code and text under a null id. A later unknown method
// is still refused under id 2, and the header error passed to run comes back as serve's failure.
TEST(Loop, RefusedMessagesAreAnsweredAndABadHeaderEndsWithItsError) {
  Loop f;
  f.channel.first.send(events::EditorRefused{true, nullptr, -32700, "message is not JSON: x"});
  f.editor_event({{"id", 2}, {"method", "nope"}});
  auto ended = f.run(io::Error{io::Error::Kind::InvalidData, "message header carried no Content-Length"});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().message, "message header carried no Content-Length");
  auto sent = framed_bodies(f.out.data);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].dump(),
            R"({"error":{"code":-32700,"message":"message is not JSON: x"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(sent.at(1).at("id"), 2);
}

}  // namespace
}  // namespace tovix_lsp::server
