// A luau-lsp that exits by itself is started again, with the settings in
// force and every open document, a few times; one that keeps exiting is
// left alone. The stand-in plays the child, then the real luau-lsp, which
// crashes on references to a built-in library's member.

#include <algorithm>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "editor_session.h"
#include "process_table.h"
#include "stand_in_child.h"

namespace tovix_lsp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::EditorSession;
using testing::method_is;
using testing::position_of;
using Child = testing::StandInChild;

const char* const DOC =
    "local create = nil\n"
    "local value: number = 1\n"
    "return <Frame>{value}</Frame>\n";

json at_text(const std::string& uri, std::string_view text, std::string_view needle) {
  const std::size_t at = text.find(needle);
  EXPECT_NE(at, std::string_view::npos) << needle;
  return EditorSession::at(uri, position_of(text, at + 1));
}

// The generated URIs child `n` was given with didOpen.
std::set<std::string> opened_in(const Child& child, std::size_t n) {
  std::set<std::string> out;
  for (const json& line : child.lines_of(n))
    if (method_is(line, "textDocument/didOpen")) out.insert(line.at("params").at("textDocument").at("uri"));
  return out;
}

const std::string RESTARTED = "luau-lsp exited — starting it again";
const std::string GIVEN_UP = "luau-lsp keeps exiting — markup features only until the settings change";

TEST(ChildRestartE2E, AChildThatExitsDuringARequestIsStartedAgainWithEveryOpenDocument) {
  Child child("exit-on=textDocument/references");
  testing::SessionOptions options = child.options();
  options.luau_lsp = {{"types", {{"definitionFiles", {"first.d.luau"}}}}};
  EditorSession s(options);
  child.ready(s);
  const std::string a = s.open("a.tovix", DOC);
  const std::string b = s.open("b.tovix", DOC);
  // Settings that change while the child runs reach the next one.
  s.settle();
  s.auto_answer = false;
  ASSERT_TRUE(s.server_request("workspace/configuration"));  // the first, answered
  s.notify("workspace/didChangeConfiguration", {{"settings", nullptr}});
  const auto asked = s.server_request("workspace/configuration");
  ASSERT_TRUE(asked);
  s.respond(asked->at("id"), json::array({{{"types", {{"definitionFiles", {"second.d.luau"}}}}}, options.tovix}));
  s.settle();

  const json references = s.request("textDocument/references", [&] {
    json params = at_text(a, DOC, "value}");
    params["context"] = {{"includeDeclaration", true}};
    return params;
  }());
  EXPECT_EQ(references.value("result", json("absent")), json(nullptr));
  const auto line = s.log_line(RESTARTED);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->at("params").at("type"), 2);
  child.ready(s, 2);

  // A later Luau request is the new child's; the one it crashed on is not
  // asked again.
  const int hover = s.send_request("textDocument/hover", at_text(a, DOC, "value}"));
  EXPECT_TRUE(s.response(hover).contains("result"));
  (void)s.request("textDocument/hover", at_text(b, DOC, "value}"));
  EXPECT_EQ(opened_in(child, 2), (std::set<std::string>{child.generated("a.tovix"), child.generated("b.tovix")}));
  std::size_t hovers = 0, asked_again = 0;
  for (const json& each : child.lines_of(2)) {
    hovers += method_is(each, "textDocument/hover");
    asked_again += method_is(each, "textDocument/references");
  }
  EXPECT_EQ(hovers, 2u);
  EXPECT_EQ(asked_again, 0u);
  std::vector<json> argv;
  for (const json& each : child.record.lines())
    if (each.contains("argv")) argv.push_back(each.at("argv"));
  ASSERT_EQ(argv.size(), 2u);
  EXPECT_NE(std::ranges::find(argv[0], "--definitions=first.d.luau"), argv[0].end()) << argv[0].dump();
  EXPECT_NE(std::ranges::find(argv[1], "--definitions=second.d.luau"), argv[1].end()) << argv[1].dump();
  EXPECT_TRUE(testing::gone(child.record.pids().at(0)));
  EXPECT_EQ(s.logged(RESTARTED), 1u);
}

TEST(ChildRestartE2E, AChildThatExitsAtEveryStartIsStartedThreeTimesMoreAndThenLeftAlone) {
  Child child("exit-at-once");
  EditorSession s(child.options());
  ASSERT_TRUE(s.log_line(GIVEN_UP));
  const std::string uri = s.open("a.tovix", DOC);
  s.settle();
  EXPECT_EQ(child.record.pids().size(), 4u);
  EXPECT_EQ(s.logged(RESTARTED), 3u);
  EXPECT_EQ(s.logged(GIVEN_UP), 1u);
  EXPECT_EQ(s.logged("luau-lsp exited — markup features only"), 0u);

  // Markup is answered; Luau has nobody to ask.
  const json frame = s.result("textDocument/hover", at_text(uri, DOC, "Frame>"));
  EXPECT_TRUE(frame.at("contents").at("value").get<std::string>().starts_with("```luau\nFrame\n```")) << frame.dump();
  EXPECT_EQ(s.result("textDocument/hover", at_text(uri, DOC, "value}")), json(nullptr));
  for (const int pid : child.record.pids()) EXPECT_TRUE(testing::gone(pid));
  EXPECT_TRUE(s.children().empty());

  // A change of the settings starts one again, as before.
  s.notify("workspace/didChangeConfiguration", {{"settings", nullptr}});
  ASSERT_TRUE(child.record.wait_until(s, [](const std::vector<json>& lines) {
    return std::ranges::count_if(lines, [](const json& l) { return l.contains("argv"); }) == 5;
  }));
  EXPECT_TRUE(s.log_line(GIVEN_UP));
}

// luau-lsp 1.69 crashes (SIGSEGV) on references to a member of a built-in
// library; the next child answers the hover after it.
TEST(ChildRestartE2E, TheRealLuauLspCrashingOnReferencesComesBack) {
  const fs::path luau_lsp = TOVIX_LUAU_LSP;
  if (!fs::exists(luau_lsp)) GTEST_SKIP() << "the real luau-lsp is not at " << luau_lsp;
  testing::TempTree home;
  EditorSession s(testing::with_luau_lsp(home.dir("home"), luau_lsp));
  const std::string text =
      "local create: any = nil\n"
      "local items: { number } = {}\n"
      "table.insert(items, 1)\n"
      "local count: number = #items\n"
      "return <Frame>{count}</Frame>\n";
  const std::string uri = s.open("a.tovix", text);
  ASSERT_TRUE(s.wait_for(testing::log_starting("luau-lsp answered about this file with")));
  json params = at_text(uri, text, "insert(");
  params["context"] = {{"includeDeclaration", true}};
  EXPECT_TRUE(s.request("textDocument/references", params).contains("result"));
  ASSERT_TRUE(s.log_line(RESTARTED));
  const json hover = s.result_when("textDocument/hover", at_text(uri, text, "count}"), [](const json& result) {
    return result.is_object() &&
           result.at("contents").at("value").get<std::string>().find("number") != std::string::npos;
  });
  EXPECT_TRUE(hover.is_object()) << hover.dump();
  EXPECT_EQ(s.logged(GIVEN_UP), 0u);
}

}  // namespace
}  // namespace tovix_lsp
