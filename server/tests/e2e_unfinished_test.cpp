// Markup being typed, over the wire with the stand-in as luau-lsp: while a
// hole or a tag is still open, the child is given the code of the text with
// the closings it lacks, and Luau requests at the cursor are asked where the
// cursor is in that code; the compiler's error is published all the same.

#include <gtest/gtest.h>

#include "editor_session.h"
#include "stand_in_child.h"
#include "workspace/analysis.h"

namespace tovix_lsp {
namespace {

using json = nlohmann::json;
using testing::EditorSession;
using testing::method_is;
using testing::position_of;

const std::string BEFORE =
    "local create = nil\n"
    "local Widgets = {}\n"
    "function Widgets.Title(p) return nil end\n"
    "local function Label(p) return nil end\n"
    "local function coins(n: number) return n end\n"
    "return function(props)\n"
    "  return <Frame>\n"
    "    ";
const std::string AFTER =
    "\n"
    "  </Frame>\n"
    "end\n";

TEST(UnfinishedE2E, TheChildIsGivenTheRepairedCodeAndAskedAtTheCursor) {
  struct Row {
    const char* line;    // typed after BEFORE
    const char* method;  // what is asked there
    const char* error;   // the compiler's error, published
    // Where the child is asked, when not at the cursor: the segment of a
    // dotted tag, from its end.
    std::size_t segment = 0;
  };
  const Row rows[] = {
      {"<Label Text={props.", "textDocument/completion", "unterminated interpolation"},
      {"<Label Text={UDim2.", "textDocument/completion", "unterminated interpolation"},
      {"<Label Text={coins(", "textDocument/signatureHelp", "unterminated interpolation"},
      {"<TextLabel Size={UDim2.new(0, ", "textDocument/signatureHelp", "unterminated interpolation"},
      {"<Label Text={props.}", "textDocument/completion", "expected an element or attribute name"},
      {"<Widgets.Ti", "textDocument/completion", "expected an element or attribute name", 2},
  };
  testing::StandInChild child;
  EditorSession s(child.options());
  child.ready(s);
  const std::string uri = s.open("a.tovix", BEFORE + AFTER, 1);
  ASSERT_TRUE(child.count(s, "textDocument/didOpen", 1));
  int version = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const std::string text = BEFORE + row.line + AFTER;
    // The cursor at the end of the line; inside a brace typed first.
    const std::string_view line = row.line;
    const std::size_t cursor = BEFORE.size() + line.size() - (line.ends_with(".}") ? 1 : 0);
    s.change(uri, text, ++version);
    ASSERT_TRUE(s.diagnostics(
        uri, [&](const json& list) { return list.size() == 1 && list.at(0).at("message") == row.error; }));
    // The code of the text with its closings (without an earlier compile,
    // only a repair gives one), under this version.
    const auto compiled = child.compile("a.tovix", text);
    ASSERT_TRUE(compiled);
    const auto changed = child.record.wait_for(s, [&](const json& m) {
      return method_is(m, "textDocument/didChange") && m.at("params").at("textDocument").at("version") == version;
    });
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->at("params").at("contentChanges"), json::array({{{"text", compiled->code}}}));

    const std::size_t from = child.record.lines().size();
    (void)s.request(row.method, EditorSession::at(uri, position_of(text, cursor)));
    const auto asked = child.record.wait_for(
        s, [&](const json& m) { return method_is(m, row.method); }, from);
    ASSERT_TRUE(asked);
    // Asked at the end of the code typed, past the blanks after it, which
    // the generated code leaves out.
    std::size_t code_end = cursor;
    while (text[code_end - 1] == ' ') --code_end;
    const auto at = row.segment ? compiled->map.to_output(cursor - row.segment) : compiled->map.to_output_end(code_end);
    ASSERT_TRUE(at);
    EXPECT_EQ(asked->at("params").at("position"), position_of(compiled->code, *at));
  }
}

}  // namespace
}  // namespace tovix_lsp
