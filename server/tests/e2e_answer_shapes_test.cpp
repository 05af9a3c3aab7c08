// The child's answers checked against the shape of their method's result,
// over the wire with the stand-in as luau-lsp: an answer of another shape is
// as no answer (the local part alone, said in one line), and a well-formed
// one still reaches the editor, moved into the source.

#include <filesystem>

#include <gtest/gtest.h>

#include "editor_session.h"
#include "marked_text.h"
#include "stand_in_child.h"

namespace tovix_lsp {
namespace {

using json = nlohmann::json;
using testing::EditorSession;
using testing::location;
using testing::range_in;
using testing::range_of;
using Child = testing::StandInChild;
using testing::position_of;
using testing_support::MarkedText;

// Luau around markup: the first `value` is where every request is asked.
const char* const DOC =
    "local create = nil\n"
    "local value: number = 1\n"
    "local function show(n: number) return n end\n"
    "return <Frame>{show(value)}</Frame>\n";

// One forwarded request: its params, and the child's well-formed answer in
// the generated file with what the editor then gets.
struct Method {
  const char* name;
  json params;
  json good;
  json moved;
};

std::vector<Method> methods(const std::string& uri, const std::string& generated, const json& declared) {
  const json value = range_in(DOC, "value");
  const json at = EditorSession::at(uri, value.at("start"));
  const json document = {{"textDocument", {{"uri", uri}}}};
  const auto with = [](json params, const char* key, json member) {
    params[key] = std::move(member);
    return params;
  };
  const json help = {{"activeParameter", 0},
                     {"activeSignature", 0},
                     {"signatures", {{{"label", "show(n: number)"}, {"parameters", {{{"label", {5, 14}}}}}}}}};
  const json items = {{"isIncomplete", true}, {"items", {{{"kind", 6}, {"label", "value"}}}}};
  return {
      {"textDocument/hover",
       at,
       {{"contents", "child"}, {"range", declared}},
       {{"contents", "child"}, {"range", value}}},
      {"textDocument/definition", at, {location(generated, declared)}, {location(uri, value)}},
      {"textDocument/typeDefinition", at, location(generated, declared), location(uri, value)},
      {"textDocument/references",
       with(at, "context", {{"includeDeclaration", true}}),
       {location(generated, declared)},
       {location(uri, value)}},
      {"textDocument/documentHighlight", at, {{{"kind", 1}, {"range", declared}}}, {{{"kind", 1}, {"range", value}}}},
      {"textDocument/completion", at, items, items},
      {"textDocument/signatureHelp", at, help, help},
      {"textDocument/inlayHint",
       with(document, "range", range_of(DOC, 0, std::string_view(DOC).size())),
       {{{"label", ": one"}, {"position", declared.at("end")}}},
       {{{"label", ": one"}, {"position", value.at("end")}}}},
      {"textDocument/foldingRange",
       document,
       {{{"endLine", 2}, {"startLine", 0}}},
       {{{"endLine", 2}, {"startLine", 0}}}},
      {"textDocument/selectionRange",
       with(document, "positions", {value.at("start")}),
       {{{"parent", {{"range", declared}}}, {"range", declared}}},
       {{{"parent", {{"range", value}}}, {"range", value}}}},
      {"textDocument/codeAction",
       with(with(document, "range", value), "context", {{"diagnostics", json::array()}}),
       {{{"kind", "refactor"}, {"title", "child one"}}},
       {{{"kind", "refactor"}, {"title", "child one"}}}},
      {"textDocument/prepareRename",
       at,
       {{"placeholder", "value"}, {"range", declared}},
       {{"placeholder", "value"}, {"range", value}}},
      {"textDocument/rename",
       with(at, "newName", "count"),
       {{"changes", {{generated, {{{"newText", "count"}, {"range", declared}}}}}}},
       {{"changes", {{uri, {{{"newText", "count"}, {"range", value}}}}}}}},
  };
}

std::string said(const std::string& method) {
  return "luau-lsp answered " + method + " with a value of the wrong shape; answered without it";
}

TEST(AnswerShapesE2E, AnswersOfAnotherShapeAreAsNoAnswerAndWellFormedOnesPass) {
  Child probe;
  const auto compiled = probe.compile("a.tovix", DOC);
  ASSERT_TRUE(compiled);
  const std::string uri = probe.uri("a.tovix");
  const std::vector<Method> all = methods(uri, probe.generated("a.tovix"), range_in(compiled->code, "value"));
  ASSERT_EQ(all.size(), 13u);

  // A child that answers each with `answer` (by method; null for all
  // without): what the editor gets, by method.
  const auto asked = [&](const std::function<json(const Method&)>& answer, std::size_t said_each) {
    json results = json::object();
    for (const Method& m : all) results[m.name] = answer(m);
    Child child("", {{"results", results}});
    child.project = probe.project;
    EditorSession s(child.options());
    child.ready(s);
    EXPECT_EQ(s.open("a.tovix", DOC), uri);
    std::map<std::string, json> got;
    for (const Method& m : all) {
      const json response = s.request(m.name, m.params);
      got[m.name] = response.contains("error") ? response.at("error") : response.value("result", json("no result"));
    }
    for (const Method& m : all) EXPECT_EQ(s.logged(said(m.name)), said_each) << m.name;
    return got;
  };

  // The child that answers nothing: the local part alone.
  const auto alone = asked([](const Method&) { return json(nullptr); }, 0);
  const auto good = asked([](const Method& m) { return m.good; }, 0);
  for (const Method& m : all) EXPECT_EQ(good.at(m.name), m.moved) << m.name;

  const json odd[] = {
      5, {{"a", 1}}, {{"isIncomplete", "yes"}, {"items", {{{"label", 5}}}}}, {{{"a", 1}}}, "text",
  };
  for (const json& value : odd) {
    SCOPED_TRACE(value.dump());
    const auto got = asked([&](const Method&) { return value; }, 1);
    // A rename is refused, saying why, rather than answered as one that
    // renames nothing.
    const json unread = {{"code", -32803}, {"message", "luau-lsp's answer to this rename could not be read"}};
    for (const Method& m : all) {
      const bool rename = std::string_view(m.name) == "textDocument/rename";
      EXPECT_EQ(got.at(m.name), rename ? unread : alone.at(m.name)) << m.name;
    }
  }
}

// The completion of a component's props asks the child a completion of its
// own, read item by item: an odd item gives nothing, or a property, and the
// others are still offered. An answer without the frame of one gives the
// empty list, said as such, not as a component whose props are unknown.
TEST(AnswerShapesE2E, APropsAnswerIsReadItemByItem) {
  const MarkedText doc(
      "local create = nil\n"
      "local function Card(props: { title: string })\n"
      "  return <TextLabel Text={props.title} />\n"
      "end\n"
      "return <Card ^ />\n");
  const json odd_among_good = {{"isIncomplete", "yes"},
                               {"items",
                                {{{"kind", 5}, {"label", "title"}, {"sortText", "1"}},
                                 {{"kind", 5}, {"label", "count"}, {"sortText", 1}},
                                 {{"kind", 3.0}, {"label", "onClick"}, {"sortText", "1"}},
                                 {{"label", 5}, {"sortText", "1"}},
                                 {{"detail", 7}, {"documentation", 7}, {"label", "size"}, {"sortText", "1"}}}}};
  const json cursor_range = range_of(doc.text, *doc.cursor, *doc.cursor);
  const auto prop = [&](const char* label) {
    return json{{"detail", "prop"},
                {"kind", 10},
                {"label", label},
                {"sortText", std::string("0") + label},
                {"textEdit", {{"newText", label}, {"range", cursor_range}}}};
  };
  const struct {
    const char* name;
    json answer;
    json items;
    std::size_t said_wrong;
  } cases[] = {
      {"odd items among good ones", odd_among_good, {prop("title"), prop("onClick"), prop("size")}, 0},
      {"items that are no objects", {{"items", {5}}}, json::array(), 1},
      {"a list that is no list", {{"items", "title"}}, json::array(), 1},
      {"a string", "title", json::array(), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Child child("", {{"results", {{"textDocument/completion", c.answer}}}});
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("b.tovix", doc.text);
    EXPECT_EQ(s.result("textDocument/completion", EditorSession::at(uri, position_of(doc.text, *doc.cursor))),
              (json{{"isIncomplete", false}, {"items", c.items}}));
    EXPECT_EQ(s.logged(said("textDocument/completion")), c.said_wrong);
    if (c.said_wrong == 0) continue;
    const auto history = s.history();
    EXPECT_EQ(std::count_if(history.begin(), history.end(),
                            [](const json& m) {
                              return m.value("method", "") == "window/logMessage" &&
                                     m.at("params").at("message").get<std::string>().find("knows of no props") !=
                                         std::string::npos;
                            }),
              0);
  }
}

// The real luau-lsp's answers to every forwarded method are of their shape:
// none is dropped for its shape.
TEST(AnswerShapesE2E, TheRealLuauLspAnswersInShape) {
  const std::filesystem::path luau_lsp = TOVIX_LUAU_LSP;
  if (!std::filesystem::exists(luau_lsp)) GTEST_SKIP() << "the real luau-lsp is not at " << luau_lsp;
  const std::string text = std::string(DOC) +
                           "local function twice(n: number): number\n"
                           "  if n > 0 then\n"
                           "    return show(n) * 2\n"
                           "  end\n"
                           "  return 0\n"
                           "end\n";
  testing::TempTree home;
  EditorSession s(testing::with_luau_lsp(home.dir("home"), luau_lsp));
  const std::string uri = s.open("a.tovix", text);
  ASSERT_TRUE(s.wait_for(testing::log_starting("luau-lsp answered about this file")));
  const std::size_t call = text.find("show(n)") + 5;
  for (const Method& m : methods(uri, s.generated_uri("a.tovix"), range_of(DOC, 0, 1))) {
    SCOPED_TRACE(m.name);
    json params = m.params;
    if (std::string_view(m.name) == "textDocument/signatureHelp") params["position"] = position_of(text, call);
    EXPECT_TRUE(s.request(m.name, params).contains("result"));
    EXPECT_EQ(s.logged(said(m.name)), 0u);
  }
}

}  // namespace
}  // namespace tovix_lsp
