// The child bridge over the wire, with the stand-in as luau-lsp: documents
// handed to the child, its diagnostics, notifications and requests carried
// to the editor, Luau requests forwarded and their answers moved back and
// merged, and the child's start, refusal, death and replacement.

#include <csignal>
#include <cstring>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "editor_session.h"
#include "marked_text.h"
#include "process_table.h"
#include "stand_in_child.h"
#include "workspace/analysis.h"
#include "workspace/project.h"

namespace tovix_lsp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::EditorSession;
using testing::method_is;
using testing::range_in;
using testing::position_of;
using testing::range_of;
using testing::SessionOptions;
using testing::StandInRecord;
using testing::TempTree;
using testing_support::MarkedText;

// Path of the program the server is told to start as luau-lsp. The "luau-lsp: " log line names it,
// so the tests can see whether a child was started at all.
const std::string STAND_IN = TOVIX_STAND_IN_BINARY;

// Luau around markup: a component, a function called in a hole, a local
// used inside the hole.
const char* const DOC =
    "local create = nil\n"
    "local value: number = 1\n"
    "local function Card(props: { title: string })\n"
    "  return <TextLabel Text={props.title} />\n"
    "end\n"
    "local function show(n: number) return n end\n"
    "return <Frame><Card title=\"hi\" />{show(value)}</Frame>\n";

using Child = testing::StandInChild;

// Gives the start position of an LSP range, so a request can aim at the first character of a name
// that range_in located.
json at_start(const json& range) { return range.at("start"); }

// A forwarded request the child answers: once its answer is here, the
// child has read everything sent to it before, and the server has handled
// everything the child wrote before its answer.
void round_trip(EditorSession& s, const std::string& uri) {
  (void)s.request("textDocument/foldingRange", {{"textDocument", {{"uri", uri}}}});
}

// Each text change reaches the child as a full text of the generated code, under the generated URI
// and with the editor's version. A second open of the same file after a close sends a new didOpen
// but no second "handed" log line.
TEST(ChildE2E, DocumentsReachTheChildOpenedChangedAndClosedInFullText) {
  Child child;
  EditorSession s(child.options());
  child.ready(s);
  // Version 1 is passed explicitly because the didOpen below must carry the editor's version
  // unchanged.
  const std::string uri = s.open("a.tovix", DOC, 1);
  // The child never sees the source URI; every message to it names the generated file this call
  // returns.
  const std::string generated = child.generated("a.tovix");
  // The test compiles the same text itself so it can predict the exact code the server hands over.
  // The ASSERT stops the test before `first->code` would read an empty optional.
  const auto first = child.compile("a.tovix", DOC);
  ASSERT_TRUE(first);

  // The session is driven while the child's record is polled, until a didOpen line appears or the
  // wait gives up.
  auto opened = child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/didOpen"); });
  ASSERT_TRUE(opened);
  // The whole params object is compared, so any extra field would fail the test. The text is the
  // compiled Luau, not the source markup.
  EXPECT_EQ(
      opened->at("params"),
      (json{{"textDocument", {{"languageId", "luau"}, {"text", first->code}, {"uri", generated}, {"version", 1}}}}));
  // The byte count in the log is the size of the generated code, not of the source.
  EXPECT_TRUE(s.log_line("handed " + generated + " to luau-lsp (" + std::to_string(first->code.size()) + " bytes)"));

  // An incremental edit of the source reaches the child as the whole new text.
  const std::string edited = std::string(DOC) + "local more = <Frame/>\n";
  // Text inserted at an empty range placed at the end of DOC (start = end = strlen(DOC)). After
  // this insertion the source equals `edited`.
  const std::string end_of_doc = "local more = <Frame/>\n";
  s.notify("textDocument/didChange",
           {{"textDocument", {{"uri", uri}, {"version", 2}}},
            {"contentChanges",
             json::array({{{"range", range_of(DOC, std::strlen(DOC), std::strlen(DOC))}, {"text", end_of_doc}}})}});
  // The editor sent a ranged, incremental change. The child must still get a change without a
  // range, because only whole texts are forwarded.
  auto changed = child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/didChange"); });
  ASSERT_TRUE(changed);
  // One contentChanges entry with only a "text" key: the new full generated code, compiled from
  // `edited`. The version stays 2, as the editor gave it.
  EXPECT_EQ(changed->at("params"), (json{{"contentChanges", {{{"text", child.compile("a.tovix", edited)->code}}}},
                                         {"textDocument", {{"uri", generated}, {"version", 2}}}}));

  s.close(uri);
  auto closed = child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/didClose"); });
  ASSERT_TRUE(closed);
  // A close carries only the generated URI.
  EXPECT_EQ(closed->at("params"), (json{{"textDocument", {{"uri", generated}}}}));

  // Opened again: a new didOpen, and the "handed" line is not given twice.
  s.open("a.tovix", DOC, 3);
  // Waits until the child has received two didOpens in all. The reopen (at version 3) is not
  // folded into a didChange, because the file was closed in between.
  ASSERT_TRUE(child.count(s, "textDocument/didOpen", 2));
  // The session settles before counting, so a second "handed" line would already be logged if the
  // server wrote one.
  s.settle();
  // Same size as before, yet still one line: the handed line is said once per generated file in a
  // session.
  EXPECT_EQ(s.logged("handed " + generated + " to luau-lsp (" + std::to_string(first->code.size()) + " bytes)"), 1u);

  // lines_of(1) holds only what the first child received. The "textDocument/" filter drops
  // initialize, initialized and any responses.
  std::vector<std::string> order;
  for (const json& line : child.lines_of(1))
    if (line.value("method", "").starts_with("textDocument/")) order.push_back(line.at("method"));
  EXPECT_EQ(order, (std::vector<std::string>{"textDocument/didOpen", "textDocument/didChange", "textDocument/didClose",
                                             "textDocument/didOpen"}));
}

// While a document has never compiled, the child is not told of it. The first text that compiles
// is sent as the didOpen, carrying that text's version.
TEST(ChildE2E, ADocumentWithoutACompileIsNotSentUntilItHasOne) {
  Child child;
  EditorSession s(child.options());
  child.ready(s);
  // The element is opened and never closed, so the compiler produces no output for this text.
  const std::string broken = "local create = nil\nlocal x = <Frame>\n";  // never closed: no compile at all
  const std::string uri = s.open("a.tovix", broken);
  const std::string unsent = "no compiled output yet, so luau-lsp has not been given this file";
  EXPECT_TRUE(s.log_line(unsent));
  // A second text that also fails to compile, at version 2.
  s.change(uri, broken + "-- still open\n", 2);
  // The compiler's own diagnostics are still published for the source even though nothing went to
  // the child.
  ASSERT_TRUE(s.diagnostics(uri));
  s.settle();
  // Two texts lacked a compile, but the "not given" line is logged only once.
  EXPECT_EQ(s.logged(unsent), 1u);
  EXPECT_TRUE(child.record.of("textDocument/didOpen").empty());
  // A self-closing Frame compiles. This third text is the first the child can be given.
  s.change(uri, "local create = nil\nlocal x = <Frame/>\n", 3);
  auto opened = child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/didOpen"); });
  ASSERT_TRUE(opened);
  // The didOpen carries version 3, the version of the first text that compiled, not 1.
  EXPECT_EQ(opened->at("params").at("textDocument").at("version"), 3);
}

// A document opened before any child exists is queued. It reaches the child right after the
// initialize handshake, with nothing else in between.
TEST(ChildE2E, ADocumentOpenedBeforeTheChildIsReadyIsSentWhenItIs) {
  Child child;
  SessionOptions options = child.options();
  // With auto_answer off, the session does not answer the server's configuration request. No child
  // is started until the test responds.
  options.auto_answer = false;
  EditorSession s(options);
  auto configuration = s.server_request("workspace/configuration");
  ASSERT_TRUE(configuration);
  const std::string uri = s.open("a.tovix", DOC);
  // The server alone answers the open with diagnostics from its compiler.
  ASSERT_TRUE(s.diagnostics(uri));
  // An empty record means no child process has been started yet.
  EXPECT_TRUE(child.record.lines().empty());  // no child yet

  // Answering the configuration is what lets the server start the child.
  s.respond(configuration->at("id"), s.configuration_answer(*configuration));
  EXPECT_TRUE(s.log_line("luau-lsp: " + STAND_IN));
  auto opened = child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/didOpen"); });
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->at("params").at("textDocument").at("text"), child.compile("a.tovix", DOC)->code);
  std::vector<std::string> order;
  // Lines without a method are responses, labelled "(a response)", so any response sent to the
  // child would also show up in the order below.
  for (const json& line : child.lines_of(1)) order.push_back(line.value("method", "(a response)"));
  // Exactly three messages: the handshake pair, then the queued document. A second didOpen or
  // anything else sent early would break this.
  EXPECT_EQ(order, (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen"}));
  EXPECT_TRUE(s.log_line("handed " + child.generated("a.tovix") + " to luau-lsp (" +
                         std::to_string(child.compile("a.tovix", DOC)->code.size()) + " bytes)"));
}

// The server's own configuration request, answered as the editor would.
void answer_configuration(EditorSession& s) {
  // Used when auto_answer is off. It waits for the server's own workspace/configuration request
  // and answers it as an editor would. An ASSERT failing here returns only from this helper.
  auto request = s.server_request("workspace/configuration");
  ASSERT_TRUE(request);
  s.respond(request->at("id"), s.configuration_answer(*request));
}

// Builds a diagnostic with severity 1 (Error in LSP) from source "Luau". Expectations are built
// with the same helper, so equality checks that only the range is changed on the way through.
json diagnostic(const json& range, const std::string& message) {
  return {{"message", message}, {"range", range}, {"severity", 1}, {"source", "Luau"}};
}

// The compiler's diagnostics come first and the child's follow, each moved from generated-code
// positions to source positions.
TEST(ChildE2E, ChildDiagnosticsArePublishedInSourcePositionsAfterTheCompilers) {
  // `<Fram />` names no known class, so the compiler adds a diagnostic of its own.
  const std::string text = std::string(DOC) + "local bad = <Fram />\n";
  // In "diagnostics" mode the child publishes the script's diagnostics for the file it is given.
  Child child("diagnostics");
  // Ranges for the child's diagnostics must be in generated code, so the test compiles the text
  // itself to find them.
  const auto compiled = child.compile("a.tovix", text);
  ASSERT_TRUE(compiled);
  const std::string& code = compiled->code;
  // One before any markup, one inside a hole, where columns differ.
  child.write_script(
      {{"diagnostics",
        {diagnostic(range_in(code, "value"), "first"), diagnostic(range_in(code, "value", 1), "in the hole")}}});
  EditorSession s(child.options());
  child.ready(s);
  const std::string uri = s.open("a.tovix", text);
  // Earlier publications with only the compiler's diagnostic are skipped. The wait ends at the
  // list of three.
  auto published = s.diagnostics(uri, [](const json& list) { return list.size() == 3; });
  ASSERT_TRUE(published);
  // The compiler's diagnostic leads the merged list.
  EXPECT_EQ(published->at(0).at("message"), "<Fram> is not a Roblox class and is not defined");
  // The declaration of `value` comes before any markup; its range must map back to the same name
  // in the source.
  EXPECT_EQ(published->at(1), diagnostic(range_in(text, "value"), "first"));
  // The second `value` sits inside a `{...}` hole, where generated columns differ from source
  // columns, so this checks column mapping.
  EXPECT_EQ(published->at(2), diagnostic(range_in(text, "value", 1), "in the hole"));
  // The logged count is the child's two, not the three published.
  EXPECT_TRUE(s.log_line("luau-lsp answered about this file with 2 diagnostic(s)"));
}

// luau-lsp checks each text in turn and says which one a publication is
// about: one may come for an older text after a newer one was handed over.
json publication(const std::string& generated, int version, json diagnostics) {
  // A raw JSON-RPC notification the child writes as if it were luau-lsp. Its "version" says which
  // handed-over text the diagnostics were found in.
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"diagnostics", std::move(diagnostics)}, {"uri", generated}, {"version", version}}}};
}

// A publication about version 1 is mapped through version 1's compile and then shown on the
// current text. It may arrive before or after version 2 is handed over.
TEST(ChildE2E, ChildDiagnosticsStayOnTheTextTheyWereFoundIn) {
  // One line added at the top moves every later line down by one. A v1 range shown as-is on v2
  // would point one line too high.
  const std::string edited = std::string("-- a note\n") + DOC;  // every line moves down
  struct Case {
    const char* what;
    // The script sends the v1 publication when the child receives this message. The didChange case
    // makes the publication arrive after v2 was already handed over.
    const char* after;  // the child publishes about version 1 after this message
  } cases[] = {
      {"published for the open text, then the text changes", "textDocument/didOpen"},
      {"published for the open text after the changed one was handed over", "textDocument/didChange"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh child and session per case, so one case's publications cannot leak into the next.
    Child child;
    const auto compiled = child.compile("a.tovix", DOC);
    ASSERT_TRUE(compiled);
    // Positions in version 1's generated code: the declaration and the use inside the hole.
    const json found = {diagnostic(range_in(compiled->code, "value"), "declared"),
                        diagnostic(range_in(compiled->code, "value", 1), "in the hole")};
    child.write_script({{"on", {{c.after, {publication(child.generated("a.tovix"), 1, found)}}}}});
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("a.tovix", DOC, 1);
    s.change(uri, edited, 2);
    // Ensures the scripted publication has been read and handled before the history is scanned.
    round_trip(s, uri);
    // Every publication shows them where they are in the text of its moment:
    // in the text as opened (only before the change), or as changed.
    const json before = {diagnostic(range_in(DOC, "value"), "declared"),
                         diagnostic(range_in(DOC, "value", 1), "in the hole")};
    const json after = {diagnostic(range_in(edited, "value"), "declared"),
                        diagnostic(range_in(edited, "value", 1), "in the hole")};
    // Holds the diagnostics of the latest publication once the loop ends.
    json last;
    for (const json& m : s.history()) {
      if (!method_is(m, "textDocument/publishDiagnostics")) continue;
      last = m.at("params").at("diagnostics");
      // Positions on the opened text are only acceptable when the publication came right after
      // didOpen, before the change. In the didChange case they would be stale.
      const bool opened_text = last == before && std::string(c.after) == "textDocument/didOpen";
      // Empty lists are allowed, because publications whose diagnostics are not the child's may be
      // empty. No publication may show the diagnostics at any other positions.
      EXPECT_TRUE(last == json::array() || last == after || opened_text) << last.dump();
    }
    // In both orders, the last word shows the child's diagnostics where `value` now is in the
    // edited text.
    EXPECT_EQ(last, after);
  }
}

// A second didOpen of a document that is already open is treated like a full-text didChange. The
// child gets one didOpen and then a didChange, and its diagnostic is kept on the new text.
TEST(ChildE2E, OpeningAnOpenDocumentAgainIsAFullChange) {
  std::string broken = DOC;  // no longer compiles; the line count stays
  // The last `</Frame>` (8 chars) becomes `</Fram>` (7 chars), a mismatched closing tag. No
  // newline changes, so the line count stays the same.
  broken.replace(broken.rfind("</Frame>"), 8, "</Fram>");
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a new text", std::string("-- a note\n") + DOC},
      {"the same text", DOC},
      {"a text that does not compile: the last compile stays in use", broken},
  };
  // What the child was sent about the document, and the diagnostics last
  // published, once `text` replaced the opened one by a second didOpen or by
  // a full-text didChange.
  struct Seen {
    std::vector<json> child;
    json diagnostics;
  };
  // Runs one full session. It opens DOC at version 1, waits for the child's diagnostic, then
  // replaces the text at version 2, either by reopening or by a full change. It returns what the
  // child received and the last published diagnostics.
  auto replaced = [](const std::string& text, bool by_open) {
    Child child;
    const auto compiled = child.compile("a.tovix", DOC);
    // EXPECT rather than ASSERT because the lambda returns a value. The empty Seen returned on
    // failure makes the caller's size check fail.
    EXPECT_TRUE(compiled);
    if (!compiled) return Seen{};
    // The child publishes one diagnostic about version 1 after its didOpen.
    child.write_script(
        {{"on",
          {{"textDocument/didOpen",
            {publication(child.generated("a.tovix"), 1, {diagnostic(range_in(compiled->code, "value"), "luau")})}}}}});
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("a.tovix", DOC, 1);
    // Waits for the child's diagnostic, so the replacement comes after it is shown.
    EXPECT_TRUE(s.diagnostics(uri, [](const json& list) { return list.size() == 1; }));
    // Opening the same file name again while it is open is the path under test.
    if (by_open)
      s.open("a.tovix", text, 2);
    else
      s.change(uri, text, 2);
    round_trip(s, uri);
    Seen seen;
    // Only did* messages are kept. Responses and the handshake do not depend on how the text was
    // replaced.
    for (json& line : child.lines_of(1)) {
      if (!line.value("method", "").starts_with("textDocument/did")) continue;
      // Each session has a folder of its own.
      EXPECT_EQ(line.at("params").at("textDocument").at("uri"), child.generated("a.tovix"));
      // Each Child has its own folder, so generated URIs differ between the two sessions. The URI
      // is checked, then erased, so the two runs can be compared.
      line["params"]["textDocument"].erase("uri");
      seen.child.push_back(std::move(line));
    }
    for (const json& m : s.history())
      if (method_is(m, "textDocument/publishDiagnostics")) seen.diagnostics = m.at("params").at("diagnostics");
    return seen;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Seen opened = replaced(c.text, true);
    const Seen changed = replaced(c.text, false);
    // Two messages in all: the reopen never becomes a second didOpen at the child.
    ASSERT_EQ(opened.child.size(), 2u);
    EXPECT_EQ(opened.child.at(0).at("method"), "textDocument/didOpen");
    EXPECT_EQ(opened.child.at(1).at("method"), "textDocument/didChange");
    // The reopen's version 2 is what the didChange carries.
    EXPECT_EQ(opened.child.at(1).at("params").at("textDocument").at("version"), 2);
    // Reopening and changing send identical messages to the child.
    EXPECT_EQ(opened.child, changed.child);
    // The child's diagnostic stays, on the text as it now is.
    EXPECT_EQ(opened.diagnostics, changed.diagnostics);
    // With the broken text the last good compile stays in use, so the child's diagnostic still
    // maps and is shown.
    ASSERT_FALSE(opened.diagnostics.empty());
    // The child's diagnostic is last, after any from the compiler (the broken text adds one).
    EXPECT_EQ(opened.diagnostics.back().at("message"), "luau");
  }
}

// Diagnostics that fall only in generated code are dropped, and a count is logged. The line saying
// none or some did not map is not repeated while the counts stay the same.
TEST(ChildE2E, DiagnosticsInGeneratedCodeAloneAreDroppedAndCounted) {
  // A spread: the merge helper goes in front of the first line.
  const std::string text = std::string(DOC) + "local spread = <Frame {value} />\n";
  struct Case {
    const char* what;
    bool with_one_that_maps;
    // The log line expected for this case, which must appear exactly `times` times.
    std::string line;  // logged for each publication of the stand-in
    std::size_t times;
  } cases[] = {
      {"all of them in the helpers", false,
       "luau-lsp reported 1 diagnostic(s) for this file; none of them mapped back into the source", 1},
      {"one in the helpers, one in Luau", true,
       "luau-lsp reported 2 diagnostic(s) for this file; 1 of them did not map back into the source", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child child("diagnostics");
    const auto compiled = child.compile("a.tovix", text);
    ASSERT_TRUE(compiled);
    // This range lies on the helper's definition, so it cannot map back into the source.
    json found = {diagnostic(range_in(compiled->code, "local function __tovix_merge"), "generated")};
    // A second diagnostic on `value`, which does map, for the "some of them" wording.
    if (c.with_one_that_maps) found.push_back(diagnostic(range_in(compiled->code, "value"), "declared"));
    child.write_script({{"diagnostics", found}});
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("a.tovix", text);
    EXPECT_TRUE(s.log_line(c.line));
    // A trailing newline gives a new text. The child publishes the same diagnostics again, but the
    // log line must not repeat.
    s.change(uri, text + "\n", 2);  // the stand-in publishes again
    round_trip(s, uri);
    // The line saying that none mapped is said once a file; the count, again
    // only when it changes.
    EXPECT_EQ(s.logged(c.line), c.times);
    // All the editor may see: only the mapped diagnostic, or nothing at all.
    const json shown =
        c.with_one_that_maps ? json::array({diagnostic(range_in(text, "value"), "declared")}) : json::array();
    for (const json& m : s.history()) {
      if (method_is(m, "textDocument/publishDiagnostics")) {
        // Checks that no publication ever carries the helper's diagnostic, empty ones aside.
        EXPECT_TRUE(m.at("params").at("diagnostics") == json::array() || m.at("params").at("diagnostics") == shown)
            << m.at("params").at("diagnostics").dump();
      }
    }
  }
}

// A configuration request from the child is forwarded under a new id from the server. The editor's
// answer goes back to the child under the child's id, whether that id is an integer or a string.
TEST(ChildE2E, RelayedConfigurationIsAnsweredUnderTheChildsOwnId) {
  // The stand-in asks under the integer id 0, and under a string id.
  const json asked = {{"jsonrpc", "2.0"},
                      {"id", "str-1"},
                      {"method", "workspace/configuration"},
                      {"params", {{"items", {{{"section", "luau-lsp"}}}}}}};
  // The ask-configuration mode makes one request under integer id 0, and the script adds one under
  // "str-1" after initialized.
  Child child("ask-configuration", {{"on", {{"initialized", {asked}}}}});
  SessionOptions options = child.options();
  // The editor's luau-lsp settings; the answer the child gets must contain exactly this object.
  options.luau_lsp = {{"marker", "from the editor"}};
  EditorSession s(options);
  child.ready(s);
  std::vector<json> relayed;
  for (int i = 0; i < 2; ++i) {
    auto request = s.wait_for([](const json& m) {
      // Only one-item requests count, which matches each of the child's single-section questions.
      return method_is(m, "workspace/configuration") && m.at("params").at("items").size() == 1;
    });
    ASSERT_TRUE(request);
    relayed.push_back(request->at("id"));
  }
  // The server's own ids: its first request, the configuration, took 1.
  EXPECT_EQ(relayed, (std::vector<json>{2, 3}));
  for (const json& id : {json(0), json("str-1")}) {
    SCOPED_TRACE(id.dump());
    auto answered =
        child.record.wait_for(s, [&](const json& m) { return !m.contains("method") && m.value("id", json()) == id; });
    ASSERT_TRUE(answered);
    // The result is an array holding the one settings object, under the child's original id.
    EXPECT_EQ(*answered, (json{{"id", id}, {"jsonrpc", "2.0"}, {"result", {{{"marker", "from the editor"}}}}}));
  }
}

// A child's request and its later cancel are forwarded with the server's id for that request.
// After the cancel, the editor's answer is not passed to the child.
TEST(ChildE2E, AChildsCancelReachesTheEditorUnderTheServersId) {
  // The child asks under its id 7, then cancels 7. Both are sent once it receives initialized.
  const json ask = {{"jsonrpc", "2.0"},
                    {"id", 7},
                    {"method", "window/showMessageRequest"},
                    {"params", {{"message", "pick"}, {"type", 3}, {"actions", {{{"title", "A"}}}}}}};
  const json cancel = {{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", 7}}}};
  Child child("", {{"on", {{"initialized", {ask, cancel}}}}});
  SessionOptions options = child.options();
  // With auto_answer off, the session answers neither the configuration nor the relayed question.
  options.auto_answer = false;
  EditorSession s(options);
  // The configuration is answered first, so the server starts the child.
  answer_configuration(s);
  child.ready(s);
  auto request = s.server_request("window/showMessageRequest");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->at("params"), ask.at("params"));
  const json ours = request->at("id");
  // Id 2, because the server's configuration request took 1.
  EXPECT_EQ(ours, 2);
  auto cancelled = s.wait_for([](const json& m) { return method_is(m, "$/cancelRequest"); });
  ASSERT_TRUE(cancelled);
  // The forwarded cancel refers to id 2, not the child's 7.
  EXPECT_EQ(*cancelled, (json{{"jsonrpc", "2.0"}, {"method", "$/cancelRequest"}, {"params", {{"id", ours}}}}));

  // The editor's late answer no longer reaches the child.
  s.respond(ours, {{"title", "A"}});
  // Opening a document and running a round trip ensures the child has read anything the server
  // might have sent after the late answer.
  const std::string uri = s.open("a.tovix", DOC);
  round_trip(s, uri);
  // No response with id 7 reaches the child.
  for (const json& line : child.lines_of(1)) EXPECT_FALSE(line.value("id", json()) == 7 && !line.contains("method"));
}

// An applyEdit from the child is forwarded with its edits moved from generated to source
// positions, in both the changes and documentChanges forms. One with an edit that does not map is
// refused without asking the editor.
TEST(ChildE2E, AChildsEditIsMovedIntoTheSourceOrRefused) {
  Child child;
  const auto compiled = child.compile("a.tovix", DOC);
  ASSERT_TRUE(compiled);
  const std::string generated = child.generated("a.tovix");
  // An edit on the second `value`, inside the hole, which maps into the source.
  const json in_the_hole = {{"newText", "count"}, {"range", range_in(compiled->code, "value", 1)}};
  // The `create("Frame")` call exists only in generated code, so an edit there has no source
  // position.
  const json in_generated_code = {{"newText", "x"}, {"range", range_in(compiled->code, "create(\"Frame\")")}};
  // Builds a child's applyEdit request under a string id.
  auto apply = [](const char* id, json edit) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "workspace/applyEdit"}, {"params", {{"edit", edit}}}};
  };
  const json by_changes = apply("e1", {{"changes", {{generated, {in_the_hole}}}}});
  // "e2" mixes one mappable edit with one unmappable edit. The whole request must be refused.
  const json refused = apply("e2", {{"changes", {{generated, {in_the_hole, in_generated_code}}}}});
  const json by_document = apply(
      "e3",
      {{"documentChanges", {{{"textDocument", {{"uri", generated}, {"version", 1}}}, {"edits", {in_the_hole}}}}}});
  // All three requests are sent once the child has the document.
  child.write_script({{"on", {{"textDocument/didOpen", {by_changes, refused, by_document}}}}});
  EditorSession s(child.options());
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC);

  // The hole edit expected in source coordinates, under the source URI.
  const json moved = {{"newText", "count"}, {"range", range_in(DOC, "value", 1)}};
  auto first = s.server_request("workspace/applyEdit");
  ASSERT_TRUE(first);
  // The first forwarded edit is e1, in the changes form, keyed by the source URI.
  EXPECT_EQ(first->at("params"), (json{{"edit", {{"changes", {{uri, {moved}}}}}}}));
  auto second = s.server_request("workspace/applyEdit");
  ASSERT_TRUE(second);
  // The second forwarded edit is e3, not e2. It keeps the documentChanges form and carries version
  // 1 with the source URI.
  EXPECT_EQ(second->at("params"),
            (json{{"edit",
                   {{"documentChanges", {{{"edits", {moved}}, {"textDocument", {{"uri", uri}, {"version", 1}}}}}}}}}));

  for (const char* id : {"e1", "e2", "e3"}) {
    SCOPED_TRACE(id);
    auto answer =
        child.record.wait_for(s, [&](const json& m) { return !m.contains("method") && m.value("id", json()) == id; });
    ASSERT_TRUE(answer);
    // The child gets applied true for e1 and e3, and applied false for e2.
    EXPECT_EQ(answer->at("result"), (json{{"applied", std::string(id) != "e2"}}));
  }
  round_trip(s, uri);
  std::size_t edits = 0;
  for (const json& m : s.history()) edits += method_is(m, "workspace/applyEdit");
  // Only two applyEdit requests ever reached the editor.
  EXPECT_EQ(edits, 2u);
}

// When the child is killed, its diagnostics are replaced by an empty list and a restart is logged.
// A question it left open is forgotten, so the new child, asking under the same id of its own,
// gets only the answer to its own question.
TEST(ChildE2E, ADeadChildsDiagnosticsAreWithdrawnAndItsRelayedRequestsForgotten) {
  // Modes are comma-separated: publish diagnostics, and ask a showMessageRequest.
  Child child("diagnostics,ask=window/showMessageRequest");
  SessionOptions options = child.options();
  // auto_answer is off, so the child's question stays open when it is killed.
  options.auto_answer = false;
  EditorSession s(options);
  answer_configuration(s);
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC);
  auto with_child = s.diagnostics(uri, [](const json& list) { return list.size() == 1; });
  ASSERT_TRUE(with_child);
  EXPECT_EQ(with_child->at(0).at("message"), "stand-in diagnostic");
  auto old_request = s.server_request("window/showMessageRequest");
  ASSERT_TRUE(old_request);

  const auto pids = child.record.pids();
  ASSERT_EQ(pids.size(), 1u);
  // SIGKILL ends the child without warning. The server sees only the exit.
  ASSERT_EQ(::kill(pids[0], SIGKILL), 0);
  EXPECT_TRUE(s.log_line("luau-lsp exited — starting it again"));
  // The killed child's diagnostic is withdrawn by a publication with an empty list.
  EXPECT_TRUE(s.diagnostics(uri, [](const json& list) { return list.empty(); }));

  // The new child asks the same question under the same id of its own.
  child.ready(s, 2);
  auto new_request = s.server_request("window/showMessageRequest");
  ASSERT_TRUE(new_request);
  // The server gives the new question a fresh id of its own, so the two answers below cannot be
  // confused.
  EXPECT_NE(new_request->at("id"), old_request->at("id"));
  // An answer to the dead child's question must not reach the new child, even though that child's
  // own id is the same.
  s.respond(old_request->at("id"), {{"title", "late"}});
  s.respond(new_request->at("id"), {{"title", "fresh"}});
  round_trip(s, uri);
  std::vector<json> answers;
  for (const json& line : child.lines_of(2))
    if (!line.contains("method")) answers.push_back(line);
  // The only response the second child receives is the answer to its own question, under its id 0.
  EXPECT_EQ(answers, (std::vector<json>{{{"id", 0}, {"jsonrpc", "2.0"}, {"result", {{"title", "fresh"}}}}}));
}

// A child's answer is mapped through the compile its request was sent against. The found place
// then lands on the current text, even though the document changed while the child held the
// request.
TEST(ChildE2E, AnAnswerIsMovedBackThroughTheCompileItsRequestWasSentAgainst) {
  // In this mode the child holds every request until its configuration request is answered. That
  // keeps the references request open across the edit.
  Child child("ask-configuration");  // holds every request until it is configured
  const auto compiled = child.compile("a.tovix", DOC);
  ASSERT_TRUE(compiled);
  const std::string generated = child.generated("a.tovix");
  // The answer names the second `value` in version 1's generated code.
  child.write_script(
      {{"results",
        {{"textDocument/references", {{{"range", range_in(compiled->code, "value", 1)}, {"uri", generated}}}}}}});
  SessionOptions options = child.options();
  options.auto_answer = false;
  EditorSession s(options);
  answer_configuration(s);
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC, 1);
  ASSERT_TRUE(s.diagnostics(uri));
  // send_request does not wait, so the request stays open while the text changes.
  const int asked = s.send_request("textDocument/references", {{"textDocument", {{"uri", uri}}},
                                                               {"position", at_start(range_in(DOC, "value", 1))},
                                                               {"context", {{"includeDeclaration", true}}}});
  // A line typed above while the child works: every later line moves down.
  const std::string edited = std::string("-- a note\n") + DOC;
  s.change(uri, edited, 2);
  // Waiting for the new diagnostics ensures version 2 has been compiled before the child answers.
  ASSERT_TRUE(s.diagnostics(uri));
  // The configuration request is the child's, relayed by the server. Answering it lets the child
  // release the held references answer.
  auto held = s.server_request("workspace/configuration");
  ASSERT_TRUE(held);
  s.respond(held->at("id"), s.configuration_answer(*held));
  // Mapped through version 1's compile, the found range lands where that `value` now is: one line
  // lower, in the edited text.
  EXPECT_EQ(s.response(asked).at("result"), (json{{{"range", range_in(edited, "value", 1)}, {"uri", uri}}}));
}

// What the server answers alone about the component `Card` at its use in
// DOC's last line, and where the child is asked about it.
json card_position() { return position_of(DOC, std::string_view(DOC).find("Card title") + 2); }
// The server's own hover for the `Card` use, with no child involved. It is fenced Luau, the
// binding line, and the range of the second `Card` in DOC.
json local_card_hover() {
  return {{"contents", {{"kind", "markdown"}, {"value", "```luau\nCard\n```\n\nComponent, bound on line 3."}}},
          {"range", range_in(DOC, "Card", 1)}};
}
// A child hover with markdown contents and no range.
json hover_of(const std::string& text) { return {{"contents", {{"kind", "markdown"}, {"value", text}}}}; }

// `<Fram />` with its quick fix, for code actions with a local part.
const std::string MISSPELT = std::string(DOC) + "local bad = <Fram />\n";

// A codeAction request in Luau code (a range in markup is never asked of
// the child) carrying the misspelt element's diagnostic.
json code_action_params(EditorSession& s, const std::string& uri) {
  // Waits for a non-empty diagnostics list, the misspelt element's. Null is returned if none
  // arrives, which makes the request below fail.
  auto list = s.diagnostics(uri, [](const json& l) { return !l.empty(); });
  if (!list) return nullptr;
  // The range covers `value` in Luau code, so the child is asked as well as the local part.
  return {{"textDocument", {{"uri", uri}}}, {"range", range_in(DOC, "value")}, {"context", {{"diagnostics", *list}}}};
}

// Answers from the child are merged with the local part. For hover, the child's text is followed
// by the local text after a rule. For code actions, the local actions come first and then the
// child's, but only when the child sent an array.
TEST(ChildE2E, AnswersAreMergedWithTheLocalPart) {
  const json child_actions = {{{"title", "child one"}}, {{"title", "child two"}}};
  const std::string fenced = "```luau\nfunction Card(props: { title: string }): Instance\n```";
  // Separator and local text that follow the child's hover text. The local part's code fence is
  // left out, so the child's fenced code is not repeated.
  const std::string tail = "\n\n---\n\nComponent, bound on line 3.";
  struct Case {
    const char* what;
    const char* method;
    json child;     // the child's result
    json expected;  // null: built by the case below
  };
  const Case cases[] = {
      {"hover: the child's text, then the local text after its code fence",
       "textDocument/hover",
       hover_of("child says"),
       {{"contents", {{"kind", "markdown"}, {"value", "child says" + tail}}}, {"range", range_in(DOC, "Card", 1)}}},
      {"hover: a fenced child text the same way",
       "textDocument/hover",
       hover_of(fenced),
       {{"contents", {{"kind", "markdown"}, {"value", fenced + tail}}}, {"range", range_in(DOC, "Card", 1)}}},
      {"hover: a null child answer leaves the local part", "textDocument/hover", nullptr, local_card_hover()},
      {"code actions: arrays join, local first", "textDocument/codeAction", child_actions, nullptr},
      {"code actions: null leaves the local array", "textDocument/codeAction", nullptr, nullptr},
      {"code actions: an object, not of their shape, leaves the local array",
       "textDocument/codeAction",
       {{"title", "odd"}},
       nullptr},
  };
  json local_fix;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The child answers this one method with `c.child`. A null value means the child answers null.
    Child child("", {{"results", {{c.method, c.child}}}});
    EditorSession s(child.options());
    child.ready(s);
    // The hover cases ask at the `Card` use, where the local part has an answer.
    if (std::string(c.method) == "textDocument/hover") {
      const std::string uri = s.open("a.tovix", DOC);
      EXPECT_EQ(s.result(c.method, EditorSession::at(uri, card_position())), c.expected);
      continue;
    }
    // The misspelt element gives the local part a quick fix, so code actions have a local share.
    const std::string uri = s.open("a.tovix", MISSPELT);
    const json actions = s.result(c.method, code_action_params(s, uri));
    // Only a case with a non-null expected value compares whole. The others build their
    // expectation from the actual local fix below.
    if (!c.expected.is_null()) {
      EXPECT_EQ(actions, c.expected);
      continue;
    }
    ASSERT_TRUE(actions.is_array());
    ASSERT_FALSE(actions.empty());
    // The local quick fix comes first.
    EXPECT_EQ(actions.at(0).at("title"), "Change element to Frame");
    json expected = json::array({actions[0]});
    // The child's actions are appended only when the child sent an array. A null or an object adds
    // nothing.
    if (c.child.is_array())
      for (const json& action : c.child) expected.push_back(action);
    EXPECT_EQ(actions, expected);
  }
}

// Errors from the child are handled by kind. Method not found (-32601), server not initialized
// (-32002) and a request-failed (-32803) saying "No managed text document" count as no answer, so
// the local part or null answers. Other errors, even another -32803, pass to the editor unchanged.
TEST(ChildE2E, ChildErrorsAnswerFromTheLocalPartOrPassThrough) {
  struct Case {
    json error;
    // True when the error counts as "no answer" rather than being passed on.
    bool no_answer;  // the child has none: the local part (or null) answers
  };
  const Case cases[] = {
      {{{"code", -32601}, {"message", "unknown method"}}, true},
      {{{"code", -32002}, {"message", "not initialized"}}, true},
      {{{"code", -32803}, {"message", "No managed text document for file:///x.luau"}}, true},
      {{{"code", -32803}, {"message", "request failed"}}, false},
      {{{"code", -32603}, {"message", "internal"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.dump());
    Child child("", {{"errors", {{"textDocument/hover", c.error}}}});
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("a.tovix", DOC);
    // With a local part, that part answers.
    EXPECT_EQ(s.result("textDocument/hover", EditorSession::at(uri, card_position())), local_card_hover());
    // Without one, null, or the child's error as it is.
    const json luau = s.request("textDocument/hover", EditorSession::at(uri, at_start(range_in(DOC, "value"))));
    if (c.no_answer) {
      // value("result", "absent") separates a missing result key from a null result. A null must
      // be present.
      EXPECT_EQ(luau.value("result", json("absent")), json(nullptr));
    } else {
      // The child's error is passed on whole, under the editor's request id.
      EXPECT_EQ(luau, (json{{"error", c.error}, {"id", luau.at("id")}, {"jsonrpc", "2.0"}}));
    }
  }
}

// A "No managed text document" error makes the server send the document's didOpen again before the
// next request. The failed request is not resent.
TEST(ChildE2E, ALostDocumentIsOpenedAgainBeforeTheNextRequest) {
  Child child(
      "", {{"errors", {{"textDocument/hover", {{"code", -32803}, {"message", "No managed text document for x"}}}}}});
  EditorSession s(child.options());
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC);
  const json params = EditorSession::at(uri, at_start(range_in(DOC, "value")));
  EXPECT_EQ(s.result("textDocument/hover", params), json(nullptr));
  EXPECT_EQ(s.result("textDocument/hover", params), json(nullptr));
  std::vector<std::string> order;
  for (const json& line : child.lines_of(1))
    if (line.value("method", "").starts_with("textDocument/")) order.push_back(line.at("method"));
  // The order shows the resend: didOpen, hover, then didOpen again ahead of the second hover. The
  // first hover is not asked twice.
  EXPECT_EQ(order, (std::vector<std::string>{"textDocument/didOpen", "textDocument/hover", "textDocument/didOpen",
                                             "textDocument/hover"}));
}

// A rename whose edits all map comes back under the source URI. If even one edit lands in
// generated code, the whole rename is refused with -32803.
TEST(ChildE2E, ARenameThatLandsInGeneratedCodeIsRefused) {
  // Used only to compile and to supply a project. Copying that project to each Child below makes
  // their generated URIs match the one the script names.
  Child probe;
  const auto compiled = probe.compile("a.tovix", DOC);
  ASSERT_TRUE(compiled);
  const json in_the_hole = {{"newText", "count"}, {"range", range_in(compiled->code, "value", 1)}};
  const json declaration = {{"newText", "count"}, {"range", range_in(compiled->code, "value")}};
  const json in_generated_code = {{"newText", "count"}, {"range", range_in(compiled->code, "create(\"Frame\")")}};
  for (bool lands_in_generated_code : {false, true}) {
    SCOPED_TRACE(lands_in_generated_code);
    json edits = {declaration, in_the_hole};
    if (lands_in_generated_code) edits.push_back(in_generated_code);
    // The child answers the rename with these edits, in the changes form.
    Child child("", {{"results", {{"textDocument/rename", {{"changes", {{probe.generated("a.tovix"), edits}}}}}}}});
    child.project = probe.project;
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("a.tovix", DOC);
    json params = EditorSession::at(uri, at_start(range_in(DOC, "value")));
    params["newName"] = "count";
    const json answer = s.request("textDocument/rename", params);
    if (lands_in_generated_code) {
      EXPECT_EQ(answer.at("error"),
                (json{{"code", -32803},
                      {"message", "some of this rename lands in generated code, so it cannot be applied here"}}));
    } else {
      // Both edits are moved to source positions, in the child's order.
      EXPECT_EQ(answer.at("result"), (json{{"changes",
                                            {{uri,
                                              {{{"newText", "count"}, {"range", range_in(DOC, "value")}},
                                               {{"newText", "count"}, {"range", range_in(DOC, "value", 1)}}}}}}}));
    }
  }
}

// An LSP Location built from a URI and a range.
json location_in(const std::string& uri, const json& range) { return {{"range", range}, {"uri", uri}}; }

// A child that names places its text does not have: line 999 of a short
// file, a negative line, line 2^40.
TEST(ChildE2E, PositionsOutsideTheGeneratedTextNeverReachTheEditor) {
  // A child that answers with places outside its text. Those items are dropped, a hover whose
  // range cannot map is dropped whole, and a rename with such an edit is refused. The server keeps
  // answering and still shuts down with exit code 0.
  Child probe;
  const auto compiled = probe.compile("a.tovix", DOC);
  ASSERT_TRUE(compiled);
  const std::string generated = probe.generated("a.tovix");
  // A position at character 0 of the given line. The line is taken as json so it can be negative
  // or beyond 32 bits.
  const auto at_line = [](json line) { return json{{"character", 0}, {"line", std::move(line)}}; };
  const json past_the_end = {{"end", at_line(999)}, {"start", at_line(0)}};
  const json negative = {{"end", at_line(-1)}, {"start", at_line(-1)}};
  const json huge = {{"end", at_line(std::uint64_t{1} << 40)}, {"start", at_line(std::uint64_t{1} << 40)}};
  const json declared = range_in(compiled->code, "value");
  // The scripted answers: a hover with an impossible range, three definitions of which only the
  // last is real, a rename past the end, and diagnostics at all three kinds of place.
  Child child(
      "diagnostics",
      {{"results",
        {{"textDocument/hover", {{"contents", {{"kind", "markdown"}, {"value", "x"}}}, {"range", huge}}},
         {"textDocument/definition",
          {location_in(generated, negative), location_in(generated, past_the_end), location_in(generated, declared)}},
         {"textDocument/rename", {{"changes", {{generated, {{{"newText", "x"}, {"range", past_the_end}}}}}}}}}},
       {"diagnostics",
        {diagnostic(past_the_end, "whole file"), diagnostic(negative, "before it"),
         diagnostic(declared, "declared")}}});
  child.project = probe.project;
  EditorSession s(child.options());
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC);
  const auto published = s.diagnostics(uri, [](const json& list) { return !list.empty(); });
  ASSERT_TRUE(published);
  // Only the diagnostic on a real place survives.
  EXPECT_EQ(*published, json::array({diagnostic(range_in(DOC, "value"), "declared")}));

  const json in_luau = EditorSession::at(uri, at_start(range_in(DOC, "value")));
  // A hover whose range cannot map is answered with null, not with its text and no range.
  EXPECT_EQ(s.request("textDocument/hover", in_luau).value("result", json("absent")), json(nullptr));
  // Of the three definitions, only the one that maps is returned.
  EXPECT_EQ(s.result("textDocument/definition", in_luau), json::array({location_in(uri, range_in(DOC, "value"))}));
  json rename = in_luau;
  rename["newName"] = "x";
  // A rename edit past the end is refused with the same message as one in generated code.
  EXPECT_EQ(s.request("textDocument/rename", rename).at("error"),
            (json{{"code", -32803},
                  {"message", "some of this rename lands in generated code, so it cannot be applied here"}}));
  // Nor does a place past the end of the source become one in the child's
  // text: the request is not sent.
  EXPECT_EQ(s.request("textDocument/references", {{"context", {{"includeDeclaration", true}}},
                                                  {"position", at_line(999)},
                                                  {"textDocument", {{"uri", uri}}}})
                .value("result", json("absent")),
            json(nullptr));
  // Waits for everything sent so far to be handled, so the check below would see a sent references
  // request.
  round_trip(s, uri);
  EXPECT_TRUE(child.record.of("textDocument/references").empty());

  // Still answering, and it ends cleanly.
  const int probe_id = s.send_request("probe", json::object());
  EXPECT_TRUE(s.wait_for([&](const json& m) { return !m.contains("method") && m.value("id", json()) == probe_id; }));
  const int pid = s.process().pid();
  // The child pids are taken before shutdown, because afterwards they are needed only to check
  // that the process is gone.
  const auto children = child.record.pids();
  // The shutdown-and-exit sequence must end the server with exit code 0.
  EXPECT_EQ(s.shutdown_and_exit(), 0);
  // The shutdown request is expected under the id after the probe's, with a null result.
  EXPECT_TRUE(s.index_of([&](const json& m) {
    return !m.contains("method") && m.value("id", json()) == probe_id + 1 && m.contains("result") &&
           m.at("result").is_null();
  })) << "shutdown was not answered";
  EXPECT_TRUE(testing::gone(pid));
  ASSERT_EQ(children.size(), 1u);
  // The server's single child is also gone after exit.
  EXPECT_TRUE(testing::gone(children[0]));
}

// A child whose answers have the wrong shape where places are: ranges that
// are strings, nulls or hold no positions, lines and positions that are
// none. Each such item is dropped on its way as one that does not map.
TEST(ChildE2E, AnswersOfTheWrongShapeNeverReachTheEditor) {
  // Each item with a malformed place is dropped on its own, and the rest of the answer is kept. A
  // rename with any unreadable edit is refused, with a message that differs from the
  // generated-code refusal.
  Child probe;
  const auto compiled = probe.compile("a.tovix", DOC);
  ASSERT_TRUE(compiled);
  const std::string generated = probe.generated("a.tovix");
  const json declared = range_in(compiled->code, "value");
  // `end` is an array and `start` is a number, so neither is a position.
  const json no_positions = {{"end", {2}}, {"start", 1}};
  const json past_the_end = {{"end", {{"character", 1}, {"line", 999}}}, {"start", {{"character", 0}, {"line", 999}}}};
  // One range given as a string, one without positions, and one real.
  const json locations = {location_in(generated, "range"), location_in(generated, no_positions),
                          location_in(generated, declared)};
  // Builds a completion item carrying a textEdit.
  const auto item = [](const char* label, json edit) { return json{{"label", label}, {"textEdit", std::move(edit)}}; };
  json odd = diagnostic(declared, "related nowhere");
  // Related information with one unreadable location and one real one. The unreadable entry is
  // dropped and the diagnostic stays.
  odd["relatedInformation"] = {{{"location", {{"range", "range"}, {"uri", generated}}}, {"message", "r"}},
                               {{"location", location_in(generated, declared)}, {"message", "here"}}};
  // Folding ranges cover lines beyond the text, a non-numeric start, a good pair (0 to 2) and a
  // reversed pair (start 2 after end 1). Inlay hints include a label part pointing into another
  // file and one pointing past the end of this one. The completion items include one with an
  // insert/replace edit whose insert range is unreadable.
  Child child(
      "diagnostics",
      {{"results",
        {{"textDocument/definition", locations},
         {"textDocument/typeDefinition", locations},
         {"textDocument/references", locations},
         {"textDocument/documentHighlight", {{{"range", nullptr}}, {{"kind", 1}, {"range", declared}}}},
         {"textDocument/foldingRange",
          {{{"endLine", 1000000001}, {"startLine", 1000000000}},
           {{"endLine", 2}, {"startLine", "x"}},
           {{"endLine", 2}, {"startLine", 0}},
           {{"endLine", 1}, {"startLine", 2}}}},
         {"textDocument/inlayHint",
          {{{"label", ": number"}, {"position", "nowhere"}},
           {{"label", ": one"}, {"position", declared.at("end")}},
           {{"label", {{{"location", location_in("file:///elsewhere/x.luau", past_the_end)}, {"value", ": far"}}}},
            {"position", declared.at("end")}},
           {{"label", {{{"location", location_in(generated, past_the_end)}, {"value", ": gone"}}}},
            {"position", declared.at("end")}}}},
         {"textDocument/completion",
          {{"isIncomplete", false},
           {"items",
            {item("outside", {{"newText", "x"}, {"range", past_the_end}}),
             item("a string", {{"newText", "x"}, {"range", "range"}}),
             item("no insert range", {{"insert", no_positions}, {"newText", "x"}, {"replace", declared}}),
             {{"label", "fine"}}}}}},
         {"textDocument/rename",
          {{"changes",
            {{generated, {{{"newText", "x"}, {"range", declared}}, {{"newText", "x"}, {"range", "range"}}}}}}}}}},
       {"diagnostics", {{{"message", "odd"}, {"range", "range"}}, diagnostic(declared, "declared"), odd}}});
  child.project = probe.project;
  EditorSession s(child.options());
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC);
  const json value = range_in(DOC, "value");
  json related = diagnostic(value, "related nowhere");
  related["relatedInformation"] = {{{"location", location_in(uri, value)}, {"message", "here"}}};
  const auto published = s.diagnostics(uri, [](const json& list) { return !list.empty(); });
  ASSERT_TRUE(published);
  // The diagnostic with a string range is gone. The "related nowhere" diagnostic keeps only its
  // readable related entry, mapped to the source.
  EXPECT_EQ(*published, json::array({diagnostic(value, "declared"), related}));

  const json in_luau = EditorSession::at(uri, at_start(value));
  const json doc = {{"textDocument", {{"uri", uri}}}};
  struct Asked {
    const char* method;
    json params;
    json expected;
  } asked[] = {
      {"textDocument/definition", in_luau, {location_in(uri, value)}},
      {"textDocument/typeDefinition", in_luau, {location_in(uri, value)}},
      {"textDocument/references",
       [&] {
         json p = in_luau;
         p["context"] = {{"includeDeclaration", true}};
         return p;
       }(),
       {location_in(uri, value)}},
      {"textDocument/documentHighlight", in_luau, {{{"kind", 1}, {"range", value}}}},
      {"textDocument/foldingRange", doc, {{{"endLine", 2}, {"startLine", 0}}}},
      {"textDocument/inlayHint",
       {{"range", {{"end", {{"character", 0}, {"line", 7}}}, {"start", {{"character", 0}, {"line", 0}}}}},
        {"textDocument", {{"uri", uri}}}},
       {{{"label", ": one"}, {"position", value.at("end")}},
        {{"label", {{{"location", location_in("file:///elsewhere/x.luau", past_the_end)}, {"value", ": far"}}}},
         {"position", value.at("end")}},
        {{"label", {{{"value", ": gone"}}}}, {"position", value.at("end")}}}},
      {"textDocument/completion", in_luau, {{"isIncomplete", false}, {"items", {{{"label", "fine"}}}}}},
  };
  for (const Asked& a : asked) {
    SCOPED_TRACE(a.method);
    EXPECT_EQ(s.result(a.method, a.params), a.expected);
  }
  json rename = in_luau;
  rename["newName"] = "x";
  // One unreadable rename edit makes the whole answer unreadable, and it is refused.
  EXPECT_EQ(s.request("textDocument/rename", rename).at("error"),
            (json{{"code", -32803}, {"message", "luau-lsp's answer to this rename could not be read"}}));
}

// A component used with a closing tag and without one.
const char* const PAIRED =
    "local create = nil\n"
    "local function Card(props: { title: string })\n"
    "  return <TextLabel Text={props.title} />\n"
    "end\n"
    "return <Frame><Card title=\"a\"></Card><Card title=\"b\"/></Frame>\n";

// PAIRED with every `Card` renamed `Panel`: what renaming the component
// must leave, whether it starts at the function or at a tag.
std::string paired_renamed() {
  // Each pass searches from the start again. "Panel" contains no "Card", so the loop ends once all
  // occurrences are replaced.
  std::string out = PAIRED;
  for (std::size_t at; (at = out.find("Card")) != std::string::npos;) out.replace(at, 4, "Panel");
  return out;
}

// The edits of the document in a rename's answer, in either form.
json edits_of(const json& edit, const std::string& uri) {
  // In the changes form this gives null when the URI has no entry.
  if (edit.contains("changes")) return edit.at("changes").value(uri, json());
  // In the documentChanges form, the edits of the first entry naming the URI. Null if none does.
  for (const json& change : edit.value("documentChanges", json::array()))
    if (change.at("textDocument").at("uri") == uri) return change.at("edits");
  return nullptr;
}

// luau-lsp renames a component where the generated code names it (the
// function and each call); the closing names, which the generated code does
// not have, are joined to the calls' edits.
TEST(ChildE2E, AComponentsRenameIsTheChildsWithItsClosingNames) {
  Child probe;
  const auto compiled = probe.compile("a.tovix", PAIRED);
  ASSERT_TRUE(compiled);
  json edits = json::array();
  // Three occurrences in generated code: the function and the two calls. A closing name has no
  // counterpart there.
  for (std::size_t i = 0; i < 3; ++i)
    edits.push_back({{"newText", "Panel"}, {"range", range_in(compiled->code, "Card", i)}});
  const std::string generated = probe.generated("a.tovix");
  // The child's answer in both edit forms. The result must keep the same form.
  const json forms[] = {
      {{"changes", {{generated, edits}}}},
      {{"documentChanges", {{{"edits", edits}, {"textDocument", {{"uri", generated}, {"version", 1}}}}}}},
  };
  for (const json& form : forms) {
    SCOPED_TRACE(form.begin().key());
    Child child("", {{"results", {{"textDocument/rename", form}}}});
    child.project = probe.project;
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("a.tovix", PAIRED);
    // Starting points: the closing name of the first pair, its opening name, then the function
    // name.
    const json from[] = {range_in(PAIRED, "Card", 2), range_in(PAIRED, "Card", 1), range_in(PAIRED, "Card", 0)};
    for (const json& name : from) {
      SCOPED_TRACE(name.dump());
      // One character into the name, so the cursor is inside it.
      json params = EditorSession::at(
          uri, {{"character", name.at("start").at("character").get<int>() + 1}, {"line", name.at("start").at("line")}});
      params["newName"] = "Panel";
      const json answer = s.result("textDocument/rename", params);
      // The three child edits plus the added closing-name edit must rename all five `Card`s in
      // PAIRED.
      EXPECT_EQ(testing::applied(PAIRED, edits_of(answer, uri)), paired_renamed()) << answer.dump();
    }
    // From a tag, the child was asked at the generated call's name.
    const auto asked = child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/rename"); });
    ASSERT_TRUE(asked);
    // The rename the child received is asked at the first generated call (`Card({`), although the
    // editor asked at the closing name.
    EXPECT_EQ(asked->at("params").at("position"), position_of(compiled->code, compiled->code.find("Card({")));
  }
}

// luau-lsp finds a component's references where the generated code names
// it (the function and each call): asked from a closing name at its opening
// name, the answer has every closing name joined to its opening one.
TEST(ChildE2E, AComponentsReferencesHaveTheirClosingNames) {
  Child probe;
  const auto compiled = probe.compile("a.tovix", PAIRED);
  ASSERT_TRUE(compiled);
  const std::string generated = probe.generated("a.tovix");
  json found = json::array();
  for (std::size_t i = 0; i < 3; ++i)
    found.push_back({{"range", range_in(compiled->code, "Card", i)}, {"uri", generated}});
  Child child("", {{"results", {{"textDocument/references", found}}}});
  child.project = probe.project;
  EditorSession s(child.options());
  child.ready(s);
  const std::string uri = s.open("a.tovix", PAIRED);
  // The nth `Card` in PAIRED: 0 the function, 1 the opening name, 2 the closing name, 3 the
  // self-closing use.
  auto at = [&](std::size_t nth) { return json{{"range", range_in(PAIRED, "Card", nth)}, {"uri", uri}}; };
  const json every = {at(0), at(1), at(2), at(3)};
  // Asks from the closing name first, then from the opening one. Both must give the same four
  // places.
  for (std::size_t nth : {2, 1}) {
    SCOPED_TRACE(nth);
    // The cursor is at the end of the name, still touching it.
    json params = EditorSession::at(uri, range_in(PAIRED, "Card", nth).at("end"));
    params["context"] = {{"includeDeclaration", true}};
    EXPECT_EQ(s.result("textDocument/references", params), every);
    // From the closing name too, the child was asked at the generated call.
    const auto asked = child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/references"); });
    ASSERT_TRUE(asked);
    // The references request the child received is at the start of the first generated call, for
    // the closing name too.
    EXPECT_EQ((*asked).at("params").at("position"), range_in(compiled->code, "Card", 1).at("start"));
  }
}

// A new name that would break the file: refused at once when the rename
// starts on a tag, or when it is no Luau identifier or a keyword; refused
// once the child's edits reach a tag when it starts in Luau code and markup
// takes the name for a class.
TEST(ChildE2E, ARenameThatWouldBreakTheFileIsRefused) {
  Child probe;
  const auto compiled = probe.compile("a.tovix", PAIRED);
  ASSERT_TRUE(compiled);
  json edits = json::array();
  for (std::size_t i = 0; i < 3; ++i)
    edits.push_back({{"newText", "Frame"}, {"range", range_in(compiled->code, "Card", i)}});
  Child child("", {{"results", {{"textDocument/rename", {{"changes", {{probe.generated("a.tovix"), edits}}}}}}}});
  child.project = probe.project;
  EditorSession s(child.options());
  child.ready(s);
  const std::string uri = s.open("a.tovix", PAIRED);
  auto renamed = [&](std::size_t nth, const char* name) {
    json params = EditorSession::at(uri, range_in(PAIRED, "Card", nth).at("end"));
    params["newName"] = name;
    // The refusal error, or null if the rename was accepted.
    return s.request("textDocument/rename", params).value("error", json());
  };
  auto refusal = [](const char* message) { return json{{"code", -32803}, {"message", message}}; };
  // Starting on the closing name with a class name is refused at once.
  EXPECT_EQ(renamed(2, "Frame"), refusal("`Frame` is a Roblox class in markup"));
  EXPECT_EQ(renamed(0, "end"), refusal("`end` is a Luau keyword"));
  EXPECT_EQ(renamed(1, "ui.Card"), refusal("`ui.Card` is not a Luau identifier"));
  round_trip(s, uri);
  // None of the three refusals above asked the child.
  EXPECT_TRUE(child.record.of("textDocument/rename").empty());
  // From the function: the child's edits reach the tags.
  EXPECT_EQ(renamed(0, "Frame"), refusal("`Frame` is a Roblox class in markup"));
  // Exactly that one rename was asked of the child.
  EXPECT_EQ(child.record.of("textDocument/rename").size(), 1u);
}

// prepareRename of a Luau binding, a name in Luau code or a component's, is
// the child's: nothing while no child is ready, else the child's range when
// it holds the cursor, or the name under the cursor.
TEST(ChildE2E, PrepareRenameOfALuauBinding) {
  Child probe;
  const auto luau = probe.compile("a.tovix", DOC);
  const auto paired = probe.compile("a.tovix", PAIRED);
  ASSERT_TRUE(luau && paired);
  const json value = range_in(DOC, "value");
  const json opening = range_in(PAIRED, "Card", 1);
  const json closing = range_in(PAIRED, "Card", 2);
  // The first generated call of `Card`, which maps back to the opening name.
  const json call = range_in(paired->code, "Card", 1);
  const char* const INTERPOLATED =
      "local create = nil\nlocal function count() return 1 end\nlocal s = `Clicks: {count()}`\n"
      "return <TextLabel Text={`Clicks: {count()}`} />\n";
  // Only checked to compile; its positions are taken from the source text.
  ASSERT_TRUE(probe.compile("a.tovix", INTERPOLATED));
  // The `count` call in the interpolated string outside markup. The next one is the call in the
  // string inside a markup hole.
  const json plain = range_in(INTERPOLATED, "count", 1);
  const json in_markup = range_in(INTERPOLATED, "count", 2);
  auto refused = [](int code) {
    return json{{"errors", {{"textDocument/prepareRename", {{"code", code}, {"message", "no"}}}}}};
  };
  auto answered = [](json result) { return json{{"results", {{"textDocument/prepareRename", std::move(result)}}}}; };
  struct Case {
    const char* what;
    const char* modes;
    json script;
    const char* text;
    json at;
    json expected;
  };
  const Case cases[] = {
      {"Luau, no child ready", "never-answer", json::object(), DOC, value.at("start"), nullptr},
      {"Luau, a null answer", "", json::object(), DOC, value.at("start"), value},
      {"Luau, -32601", "", refused(-32601), DOC, value.at("start"), value},
      {"Luau, another error", "", refused(-32603), DOC, value.at("start"), value},
      {"Luau, the child's answer moved back",
       "",
       answered({{"placeholder", "value"}, {"range", range_in(luau->code, "value")}}),
       DOC,
       value.at("start"),
       {{"placeholder", "value"}, {"range", value}}},
      {"a component, no child ready", "never-answer", json::object(), PAIRED, closing.at("end"), nullptr},
      {"a component, -32601 on the closing name", "", refused(-32601), PAIRED, closing.at("end"), closing},
      {"a component, a null answer on the opening name", "", json::object(), PAIRED, opening.at("end"), opening},
      {"a component, the child's range on the opening name",
       "",
       answered({{"placeholder", "Card"}, {"range", call}}),
       PAIRED,
       opening.at("end"),
       {{"placeholder", "Card"}, {"range", opening}}},
      {"a component, the child's range away from the cursor", "", answered(call), PAIRED, closing.at("end"), closing},
      {"Luau, a hole of an interpolated string", "", refused(-32601), INTERPOLATED, plain.at("end"), plain},
      {"Luau, that hole in a markup hole", "", refused(-32601), INTERPOLATED, in_markup.at("start"), in_markup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child child(c.modes, c.script);
    child.project = probe.project;
    EditorSession s(child.options());
    // An empty mode string means a normal child, waited on until ready.
    if (std::string_view(c.modes).empty()) {
      child.ready(s);
    } else {
      // A child that never answers is only waited on until its initialize is recorded. It never
      // becomes ready.
      ASSERT_TRUE(child.count(s, "initialize", 1));
    }
    const std::string uri = s.open("a.tovix", c.text);
    EXPECT_EQ(s.result("textDocument/prepareRename", EditorSession::at(uri, c.at)), c.expected);
  }
}

// A child that refuses to initialize, with or without a reason, is let go. The server logs the
// reason and keeps its markup features. The child gets no documents and its process is gone.
TEST(ChildE2E, AChildThatRefusesToInitializeOrEndsIsLetGo) {
  struct Case {
    const char* mode;
    const char* line;
  } cases[] = {
      {"refuse-initialize", "luau-lsp refused to initialize (stand-in refuses) — markup features only"},
      {"refuse-initialize-silently", "luau-lsp refused to initialize (no reason given) — markup features only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Child child(c.mode);
    EditorSession s(child.options());
    // The log gives the child's reason, or "no reason given".
    EXPECT_TRUE(s.log_line(c.line));
    const auto pids = child.record.pids();
    ASSERT_EQ(pids.size(), 1u);
    const std::string uri = s.open("a.tovix", DOC);
    // The local part still answers for the component.
    EXPECT_EQ(s.result("textDocument/hover", EditorSession::at(uri, card_position())), local_card_hover());
    // A plain Luau name has no local answer and no child to ask, so the result is null.
    EXPECT_EQ(s.result("textDocument/hover", EditorSession::at(uri, at_start(range_in(DOC, "value")))), json(nullptr));
    EXPECT_TRUE(testing::gone(pids[0]));
    EXPECT_EQ(child.record.of("textDocument/didOpen").size(), 0u);
  }
}

// Completion of `Card`'s props: the child is asked at its generated call.
const char* const PROPS_DOC =
    "local create = nil\n"
    "local function Card(props: { title: string })\n"
    "  return <TextLabel Text={props.title} />\n"
    "end\n"
    "return <Card ^ />\n";

// Requests held by a child when it dies are answered at once from the local part. A component
// hover gets its local text, a Luau hover gets null, and a props completion gets an empty list.
TEST(ChildE2E, RequestsWaitingWhenTheChildDiesAreAnsweredLocally) {
  Child child("ask-configuration");  // holds every request
  SessionOptions options = child.options();
  options.auto_answer = false;
  EditorSession s(options);
  answer_configuration(s);
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC);
  // MarkedText removes the `^` marker from PROPS_DOC and keeps its place as the cursor.
  const MarkedText props(PROPS_DOC);
  const std::string props_uri = s.open("b.tovix", props.text);
  const int component = s.send_request("textDocument/hover", EditorSession::at(uri, card_position()));
  const int luau = s.send_request("textDocument/hover", EditorSession::at(uri, at_start(range_in(DOC, "value"))));
  const int completion =
      s.send_request("textDocument/completion", EditorSession::at(props_uri, position_of(props.text, *props.cursor)));
  // The completion is the last of the three requests sent. Once the child has it, all three are
  // held.
  ASSERT_TRUE(child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/completion"); }));
  ::kill(child.record.pids().at(0), SIGKILL);
  EXPECT_EQ(s.response(component).at("result"), local_card_hover());
  EXPECT_EQ(s.response(luau).value("result", json("absent")), json(nullptr));
  // No local props, so an empty, complete list.
  EXPECT_EQ(s.response(completion).at("result"), (json{{"isIncomplete", false}, {"items", json::array()}}));
  EXPECT_TRUE(s.log_line("luau-lsp exited — starting it again"));
}

// Initialize params for the child come from the editor's, key by key. The process id is the
// server's own and the root and trace pass through. Capabilities are cut to what is kept here, and
// the settings' fflags join the editor's initializationOptions.
TEST(ChildE2E, TheChildsInitializeParamsKeyByKey) {
  Child child;
  SessionOptions options = child.options();
  // A flag set in the settings under its full name.
  options.luau_lsp = {{"fflags", {{"override", {{"FFlagFromSettings", "7"}}}}}};
  options.initialize = {
      {"processId", 4242},
      {"rootUri", child.uri("")},
      {"capabilities",
       {{"general", {{"positionEncodings", {"utf-8", "utf-16"}}, {"markdown", {{"parser", "marked"}}}}},
        {"textDocument",
         {{"diagnostic", {{"dynamicRegistration", true}}}, {"hover", {{"contentFormat", {"markdown"}}}}}},
        {"workspace", {{"diagnostics", {{"refreshSupport", true}}}, {"configuration", true}}}}},
      {"initializationOptions", {{"fflags", {{"EditorFlag", "true"}}}, {"other", 1}}},
      {"trace", "off"}};
  EditorSession s(options);
  child.ready(s);
  auto initialize = child.record.wait_for(s, [](const json& m) { return method_is(m, "initialize"); });
  ASSERT_TRUE(initialize);
  const json& params = initialize->at("params");
  // The child gets the server's pid, not the editor's 4242.
  EXPECT_EQ(params.at("processId"), s.process().pid());
  EXPECT_EQ(params.at("rootUri"), options.initialize.at("rootUri"));
  EXPECT_EQ(params.at("trace"), "off");
  // Position encodings are cut to utf-16 only. The markdown entry is kept.
  EXPECT_EQ(params.at("capabilities").at("general"),
            (json{{"markdown", {{"parser", "marked"}}}, {"positionEncodings", {"utf-16"}}}));
  // The diagnostic capability is dropped and hover is kept.
  EXPECT_EQ(params.at("capabilities").at("textDocument"), (json{{"hover", {{"contentFormat", {"markdown"}}}}}));
  // Workspace diagnostics are dropped and configuration is kept.
  EXPECT_EQ(params.at("capabilities").at("workspace"), (json{{"configuration", true}}));
  // The settings' "FFlagFromSettings" joins the editor's flags as "FromSettings", without its
  // prefix. Other options stay as given.
  EXPECT_EQ(params.at("initializationOptions"),
            (json{{"fflags", {{"EditorFlag", "true"}, {"FromSettings", "7"}}}, {"other", 1}}));
  // No top-level key is added or removed.
  EXPECT_EQ(params.size(), options.initialize.size());
}

// An editor's cancel is forwarded under the id the child knows the request by. The editor gets a
// -32800 (request cancelled) answer at once, and the child's later answer is dropped.
TEST(ChildE2E, TheEditorsCancelReachesTheChildUnderItsId) {
  Child child("ask-configuration");
  SessionOptions options = child.options();
  options.auto_answer = false;
  EditorSession s(options);
  answer_configuration(s);
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC);
  const int hover = s.send_request("textDocument/hover", EditorSession::at(uri, at_start(range_in(DOC, "value"))));
  // The hover must reach the child before the cancel, so there is something to cancel.
  auto asked = child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/hover"); });
  ASSERT_TRUE(asked);
  s.notify("$/cancelRequest", {{"id", hover}});
  auto cancelled = child.record.wait_for(s, [](const json& m) { return method_is(m, "$/cancelRequest"); });
  ASSERT_TRUE(cancelled);
  // The forwarded cancel uses the id the child received, not the editor's.
  EXPECT_EQ(cancelled->at("params"), (json{{"id", asked->at("id")}}));
  // Answered at once, though the child holds it.
  EXPECT_EQ(s.response(hover).at("error"), (json{{"code", -32800}, {"message", "request cancelled"}}));
  // The child's late answer, once it is configured, is dropped.
  auto held = s.server_request("workspace/configuration");
  // The child's held configuration request. Answering it lets the child send its late hover
  // answer.
  ASSERT_TRUE(held);
  s.respond(held->at("id"), s.configuration_answer(*held));
  // A later request is answered after it, as the child answers in order.
  s.result("textDocument/hover", EditorSession::at(uri, at_start(range_in(DOC, "value"))));
  std::size_t answers = 0;
  // Counts every response under the hover's id. The cancel answer must be the only one, so the
  // late answer was dropped.
  for (const json& m : s.history()) answers += !m.contains("method") && m.value("id", json()) == hover;
  EXPECT_EQ(answers, 1u);
}

// A shutdown first answers requests still held by the child, from the local part, then replies to
// itself. The child process is gone afterwards.
TEST(ChildE2E, ShutdownAnswersWaitingRequestsBeforeItsOwnReply) {
  Child child("ask-configuration");
  SessionOptions options = child.options();
  options.auto_answer = false;
  EditorSession s(options);
  answer_configuration(s);
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC);
  // A hover on the component, which has a local answer to fall back on.
  const int hover = s.send_request("textDocument/hover", EditorSession::at(uri, card_position()));
  ASSERT_TRUE(child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/hover"); }));
  const int shutdown = s.send_request("shutdown", nullptr);
  EXPECT_EQ(s.response(shutdown).at("result"), json(nullptr));
  const auto answered =
      s.index_of([&](const json& m) { return !m.contains("method") && m.value("id", json()) == hover; });
  const auto shut =
      s.index_of([&](const json& m) { return !m.contains("method") && m.value("id", json()) == shutdown; });
  ASSERT_TRUE(answered);
  // The held hover is answered before the shutdown reply, by position in the history.
  EXPECT_LT(*answered, *shut);
  EXPECT_EQ(s.history()[*answered].at("result"), local_card_hover());
  EXPECT_TRUE(testing::gone(child.record.pids().at(0)));
}

// A configuration answer that arrives after shutdown starts no child.
TEST(ChildE2E, AConfigurationAnswerAfterShutdownStartsNoChild) {
  Child child;
  SessionOptions options = child.options();
  options.auto_answer = false;
  EditorSession s(options);
  auto configuration = s.server_request("workspace/configuration");
  ASSERT_TRUE(configuration);
  // Shutdown is sent while the server's configuration request is still open.
  EXPECT_EQ(s.request("shutdown", nullptr).at("result"), json(nullptr));
  s.respond(configuration->at("id"), s.configuration_answer(*configuration));
  s.settle();
  EXPECT_TRUE(child.record.lines().empty());
  EXPECT_TRUE(s.children().empty());
  // Not even the start line naming the program is logged.
  EXPECT_EQ(s.logged("luau-lsp: " + STAND_IN), 0u);
}

// A configuration change reaches a ready child unchanged, and the child is not restarted.
TEST(ChildE2E, ConfigurationChangesReachAReadyChild) {
  Child child;
  EditorSession s(child.options());
  child.ready(s);
  const json settings = {{"settings", {{"luau-lsp", {{"completion", {{"enabled", false}}}}}}}};
  s.notify("workspace/didChangeConfiguration", settings);
  auto passed =
      child.record.wait_for(s, [](const json& m) { return method_is(m, "workspace/didChangeConfiguration"); });
  ASSERT_TRUE(passed);
  // The notification is passed through verbatim.
  EXPECT_EQ(passed->at("params"), settings);
  // The new configuration answer restarts nothing.
  const std::string uri = s.open("a.tovix", DOC);
  round_trip(s, uri);
  // Still a single child process after the change and a full round trip.
  EXPECT_EQ(child.record.pids().size(), 1u);
}

// A killed child is replaced by a new process, which receives a didOpen for every open document.
TEST(ChildE2E, AKilledChildIsStartedAgainAndGivenEveryOpenDocument) {
  Child child;
  EditorSession s(child.options());
  child.ready(s);
  const std::string a = s.open("a.tovix", DOC);
  const std::string b = s.open("b.tovix", MarkedText(PROPS_DOC).text);
  // A round trip to the first child before the kill, so it is killed once it is fully running.
  round_trip(s, a);
  ::kill(child.record.pids().at(0), SIGKILL);
  EXPECT_TRUE(s.log_line("luau-lsp exited — starting it again"));

  child.ready(s, 2);
  // Round trips on both documents, so both have been handed to the second child before its lines
  // are read.
  round_trip(s, a);
  round_trip(s, b);
  std::set<std::string> opened;
  for (const json& line : child.lines_of(2))
    if (method_is(line, "textDocument/didOpen")) opened.insert(line.at("params").at("textDocument").at("uri"));
  EXPECT_EQ(opened, (std::set<std::string>{child.generated("a.tovix"), child.generated("b.tovix")}));
  // The second child is a different process.
  EXPECT_NE(child.record.pids().at(1), child.record.pids().at(0));
}

// Completing props asks the child inside the props table of the generated call. Of its items, only
// those named title and onClick are returned. Each gets its sort text prefixed with "0" and a text
// edit at the cursor, and the function-typed prop becomes a snippet.
TEST(ChildE2E, PropsOfAComponentFromTheChildsCompletionAtItsGeneratedCall) {
  // Kinds 5 (Field) and 3 (Function) in LSP terms. "print" also comes back from the child.
  const json child_items = {
      {"isIncomplete", true},
      {"items",
       {{{"label", "title"}, {"sortText", "1"}, {"kind", 5}, {"detail", "string"}, {"documentation", "The title."}},
        {{"label", "onClick"}, {"sortText", "1"}, {"kind", 3}, {"detail", "() -> ()"}, {"documentation", nullptr}},
        {{"label", "print"}, {"sortText", "4"}, {"kind", 3}}}}};
  Child child("", {{"results", {{"textDocument/completion", child_items}}}});
  EditorSession s(child.options());
  child.ready(s);
  const MarkedText doc(PROPS_DOC);
  const std::string uri = s.open("b.tovix", doc.text);
  const json list = s.result("textDocument/completion", EditorSession::at(uri, position_of(doc.text, *doc.cursor)));
  // An empty range at the cursor, where each returned edit inserts its text.
  const json at = range_of(doc.text, *doc.cursor, *doc.cursor);
  // title comes back as kind 10 (Property) inserting its name. onClick comes back as kind 23
  // (Event), with snippet format 2 inserting a function body. Its null documentation is gone, and
  // "print" is not in the list.
  EXPECT_EQ(list, (json{{"isIncomplete", true},
                        {"items",
                         {{{"detail", "string"},
                           {"documentation", "The title."},
                           {"kind", 10},
                           {"label", "title"},
                           {"sortText", "0title"},
                           {"textEdit", {{"newText", "title"}, {"range", at}}}},
                          {{"detail", "() -> ()"},
                           {"insertTextFormat", 2},
                           {"kind", 23},
                           {"label", "onClick"},
                           {"sortText", "0onClick"},
                           {"textEdit", {{"newText", "onClick={function() $1 end}"}, {"range", at}}}}}}}));
  // The child was asked just inside the props table of the generated call.
  const auto compiled = child.compile("b.tovix", doc.text);
  ASSERT_TRUE(compiled);
  auto asked = child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/completion"); });
  ASSERT_TRUE(asked);
  // Six characters past `Card(`'s start is just after `Card({`, inside the props table.
  EXPECT_EQ(asked->at("params"), (json{{"position", position_of(compiled->code, compiled->code.find("Card({") + 6)},
                                       {"textDocument", {{"uri", child.generated("b.tovix")}}}}));
}

// When a hover is asked against the last compile while the text does not compile, its answer is
// marked as coming from the last version that compiled. The mark stays even if the text is fixed
// before the answer arrives.
TEST(ChildE2E, AnAnswerAskedOfAStaleCompileSaysSo) {
  Child child("ask-configuration",
              {{"results", {{"textDocument/hover", hover_of("```luau\nlocal value: number\n```")}}}});
  SessionOptions options = child.options();
  options.auto_answer = false;
  EditorSession s(options);
  answer_configuration(s);
  child.ready(s);
  const std::string uri = s.open("a.tovix", DOC, 1);
  ASSERT_TRUE(s.diagnostics(uri));
  // An element left open: the text does not compile, the last compile stays.
  std::string broken = DOC;
  // The 19-character self-closing tag is replaced by 19 characters that leave it open. Lengths are
  // equal, so no other position shifts.
  broken.replace(broken.find("<Card title=\"hi\" />"), 19, "<Card title=\"hi\"  >");
  s.change(uri, broken, 2);
  // Waits for the compiler's error, which confirms this text did not compile.
  ASSERT_TRUE(s.diagnostics(uri, [](const json& list) { return !list.empty(); }));
  const int asked = s.send_request("textDocument/hover", EditorSession::at(uri, at_start(range_in(DOC, "value"))));
  ASSERT_TRUE(child.record.wait_for(s, [](const json& m) { return method_is(m, "textDocument/hover"); }));
  // Mended before the child answers: the answer still speaks of the old text.
  s.change(uri, DOC, 3);
  ASSERT_TRUE(s.diagnostics(uri, [](const json& list) { return list.empty(); }));
  auto held = s.server_request("workspace/configuration");
  ASSERT_TRUE(held);
  s.respond(held->at("id"), s.configuration_answer(*held));
  // The child's text gets a footnote after a rule, because the request was asked of a compile
  // older than the text at the time.
  EXPECT_EQ(s.response(asked).at("result"),
            hover_of("```luau\nlocal value: number\n```\n\n---\n\n*From the last version that compiled.*"));
}

}  // namespace
}  // namespace tovix_lsp
