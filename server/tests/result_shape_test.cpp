/*
 * Checks result_shape::fits, which takes an LSP method name and a JSON result and says whether the
 * result has a shape that method's answer may take. A table of cases pairs each method with
 * fitting and non-fitting results and compares each verdict with the expected one. Two further
 * tests pin down the general rules: a null result fits any method, and methods with no check
 * accept anything. A last test builds a selection-range chain 1000 parents deep, so the check must
 * reach its last link.
 */
#include "workspace/result_shape.h"

#include <gtest/gtest.h>

namespace tovix_lsp {
namespace {

using json = nlohmann::json;

// Shared building blocks, so most failing cases differ from a fitting result in one field only.
const json POS = {{"character", 1}, {"line", 0}};
// Start and end are the same position, so an empty range is enough to fit.
const json RANGE = {{"end", POS}, {"start", POS}};
// A Location: a range plus a uri, the element shape definition and references accept.
const json LOCATION = {{"range", RANGE}, {"uri", "file:///a.luau"}};
// A text edit, reused inside completion items, code-action edits and rename changes.
const json EDIT = {{"newText", "x"}, {"range", RANGE}};

struct Case {
  const char* method;
  // A value of any JSON type; plain numbers such as 5 stand for results of the wrong kind
  // altogether.
  json result;
  // The verdict fits must give for this method and result.
  bool fits;
};

TEST(ResultShape, EachForwardedMethodTakesItsOwnShapeOnly) {
  // Definition takes a single Location, an array of them, an array of links or an empty array, but
  // not an array mixing a Location with an incomplete link. References takes only an array, so a
  // lone Location fails. Completion takes a bare item array or a list with items, and fails a list
  // without items or with a non-boolean isIncomplete. Null-valued optional item fields still fit.
  const Case cases[] = {
      {"textDocument/hover", {{"contents", {{"kind", "markdown"}, {"value", "x"}}}}, true},
      {"textDocument/hover", {{"contents", "x"}, {"range", RANGE}}, true},
      {"textDocument/hover", {{"contents", {"x", {{"language", "luau"}, {"value", "y"}}}}}, true},
      {"textDocument/hover", 5, false},
      {"textDocument/hover", {{"value", "x"}}, false},
      {"textDocument/hover", {{"contents", {{"kind", "markdown"}, {"value", 5}}}}, false},
      {"textDocument/hover", {{"contents", "x"}, {"range", "here"}}, false},

      {"textDocument/definition", LOCATION, true},
      {"textDocument/definition", {LOCATION, LOCATION}, true},
      {"textDocument/definition",
       {{{"targetRange", RANGE}, {"targetSelectionRange", RANGE}, {"targetUri", "file:///a.luau"}}},
       true},
      {"textDocument/definition", json::array(), true},
      {"textDocument/definition", {LOCATION, {{"targetRange", RANGE}}}, false},
      {"textDocument/definition", {{"a", 1}}, false},
      {"textDocument/typeDefinition", {{{"range", RANGE}, {"uri", 5}}}, false},
      {"textDocument/references", {LOCATION}, true},
      {"textDocument/references", LOCATION, false},
      {"textDocument/references", {{"a", 1}}, false},

      {"textDocument/documentHighlight", {{{"kind", 2}, {"range", RANGE}}}, true},
      {"textDocument/documentHighlight", {{{"kind", "read"}, {"range", RANGE}}}, false},

      {"textDocument/completion", {{{"label", "a"}}}, true},
      {"textDocument/completion", {{"isIncomplete", true}, {"items", {{{"label", "a"}, {"kind", 3}}}}}, true},
      {"textDocument/completion", {{"isIncomplete", false}, {"items", {{{"label", "a"}, {"textEdit", EDIT}}}}}, true},
      {"textDocument/completion", {{"items", {{{"label", 5}}}}, {"isIncomplete", "yes"}}, false},
      {"textDocument/completion", {{"items", {{{"label", "a"}}}}, {"isIncomplete", "yes"}}, false},
      {"textDocument/completion", {{"items", {{{"label", "a"}}}}}, true},
      {"textDocument/completion", {{"isIncomplete", false}}, false},
      {"textDocument/completion", {{{"label", "a"}, {"documentation", 5}}}, false},
      {"textDocument/completion", {{{"label", "a"}, {"documentation", nullptr}, {"kind", nullptr}}}, true},
      {"textDocument/completion", {{{"label", "a"}, {"textEdit", {{"newText", "x"}}}}}, false},

      {"textDocument/signatureHelp",
       {{"activeParameter", 0},
        {"signatures",
         json::array({{{"label", "f(a)"}, {"parameters", json::array({{{"label", {2, 3}}}, {{"label", "a"}}})}}})}},
       true},
      {"textDocument/signatureHelp",
       {{"signatures", json::array({{{"label", "f"}, {"activeParameter", nullptr}}})}},
       true},
      {"textDocument/signatureHelp", {{"signatures", json::array({{{"label", 1}}})}}, false},
      {"textDocument/signatureHelp",
       {{"signatures", json::array({{{"label", "f(a)"}, {"parameters", json::array({{{"label", {2}}}})}}})}},
       false},

      {"textDocument/inlayHint", {{{"label", ": number"}, {"position", POS}}}, true},
      {"textDocument/inlayHint",
       {{{"label", {{{"value", ": "}}, {{"location", LOCATION}, {"value", "T"}}}}, {"position", POS}}},
       true},
      {"textDocument/inlayHint", {{{"label", 5}, {"position", POS}}}, false},
      {"textDocument/inlayHint", {{{"label", "x"}}}, false},

      {"textDocument/foldingRange", {{{"endLine", 2}, {"kind", "region"}, {"startLine", 0}}}, true},
      {"textDocument/foldingRange", {{{"endLine", 2}, {"startLine", -1}}}, false},
      {"textDocument/foldingRange", {{{"startLine", 0}}}, false},

      {"textDocument/selectionRange",
       {{{"parent", {{"parent", {{"range", RANGE}}}, {"range", RANGE}}}, {"range", RANGE}}},
       true},
      {"textDocument/selectionRange", {{{"parent", {{"range", 5}}}, {"range", RANGE}}}, false},

      {"textDocument/codeAction", {{{"command", "run"}, {"title", "Run"}}}, true},
      {"textDocument/codeAction",
       {{{"command", {{"command", "run"}, {"title", "Run"}}},
         {"edit", {{"changes", {{"file:///a.luau", {EDIT}}}}}},
         {"kind", "quickfix"},
         {"title", "Fix"}}},
       true},
      {"textDocument/codeAction", {{{"title", 5}}}, false},
      {"textDocument/codeAction", {{{"edit", {{"changes", {{"file:///a.luau", 5}}}}}, {"title", "Fix"}}}, false},
      {"textDocument/codeAction", {{"title", "Fix"}}, false},

      {"textDocument/prepareRename", RANGE, true},
      {"textDocument/prepareRename", {{"placeholder", "x"}, {"range", RANGE}}, true},
      {"textDocument/prepareRename", {{"defaultBehavior", true}}, true},
      {"textDocument/prepareRename", {{"defaultBehavior", "yes"}}, false},
      {"textDocument/prepareRename", {{"range", RANGE}}, false},

      {"textDocument/rename", {{"changes", {{"file:///a.luau", {EDIT}}}}}, true},
      {"textDocument/rename", {{"changes", json::object()}}, true},
      {"textDocument/rename",
       {{"documentChanges",
         {{{"edits", {EDIT}}, {"textDocument", {{"uri", "file:///a.luau"}, {"version", nullptr}}}},
          {{"kind", "rename"}, {"newUri", "file:///b.luau"}, {"oldUri", "file:///a.luau"}}}}},
       true},
      {"textDocument/rename", {{"a", 1}}, false},
      {"textDocument/rename", {{"changes", {{"file:///a.luau", {{{"range", RANGE}}}}}}}, false},
      {"textDocument/rename", {{"documentChanges", {{{"kind", "move"}, {"uri", "file:///a.luau"}}}}}, false},
  };
  for (const Case& c : cases) {
    // Names the method and the dumped result, so a failure points to its case among the many.
    SCOPED_TRACE(std::string(c.method) + " " + c.result.dump());
    EXPECT_EQ(result_shape::fits(c.method, c.result), c.fits);
  }
}

TEST(ResultShape, NullAlwaysFitsAndUncheckedMethodsTakeAnything) {
  EXPECT_TRUE(result_shape::fits("textDocument/hover", nullptr));
  EXPECT_TRUE(result_shape::fits("textDocument/rename", nullptr));
  // documentSymbol has no check here, so even the number 5 is accepted.
  EXPECT_TRUE(result_shape::fits("textDocument/documentSymbol", 5));
}

// A chain of parents is walked, whatever its length.
TEST(ResultShape, SelectionRangeParentsAreCheckedToTheEnd) {
  // The innermost link; each pass of the loop below wraps the chain in a new outer range, giving
  // 1001 links.
  json chain = {{"range", RANGE}};
  for (int i = 0; i < 1000; ++i) {
    json next = {{"range", RANGE}};
    // Moving rather than copying avoids duplicating the whole chain built so far on every pass.
    next["parent"] = std::move(chain);
    chain = std::move(next);
  }
  // Every link has a valid range, so the whole chain fits.
  EXPECT_TRUE(result_shape::fits("textDocument/selectionRange", json::array({chain})));
  // Follows parent down to the innermost link, 1000 steps from the top.
  json* last = &chain;
  while (last->contains("parent")) last = &(*last)["parent"];
  (*last)["range"] = "nowhere";
  // The only bad range is 1000 parents deep, so fits returns false only if it walks the chain all
  // the way down. A check that stopped at a fixed depth would accept it.
  EXPECT_FALSE(result_shape::fits("textDocument/selectionRange", json::array({chain})));
}

}  // namespace
}  // namespace tovix_lsp
