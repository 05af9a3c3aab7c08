// The child's answers about .tovix files the editor does not have open, with
// the stand-in as luau-lsp: it names their generated Luau, which the build
// wrote to disk. Where that file is the compile of its source as it is now,
// the answer lands in the source at its columns; anything else stays as it
// was named, and a rename that would edit such a file is refused.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "editor_session.h"
#include "stand_in_child.h"
#include "workspace/analysis.h"
#include "workspace/project.h"

namespace tovix_lsp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::EditorSession;
using testing::location;
using testing::range_in;
using testing::range_of;

using Child = testing::StandInChild;

// The open module: a component.
const char* const WIDGETS =
    "local create = nil\n"
    "local Widgets = {}\n"
    "function Widgets.Price(props: { value: number })\n"
    "  return <TextLabel Text={props.value} />\n"
    "end\n"
    "return Widgets\n";

// The closed user: markup with holes before the component's tags, so that
// the columns of its generated Luau differ from the source's.
const char* const SHOP =
    "local create = nil\n"
    "local Widgets = require(\"./Widgets\")\n"
    "local price = 3\n"
    "return <Frame Name={\"shop\"}><TextLabel Text={price} /><Widgets.Price value={price}></Widgets.Price></Frame>\n";

json edit(const json& range) { return {{"newText", "Cost"}, {"range", range}}; }

// Compiles `text` as the source file `source` of its project and writes
// the generated Luau where the build settings put it, as a build would.
// The generated code.
std::string build_onto_disk(const fs::path& source, const std::string& text) {
  const project::Project project = project::Project::discover(source);
  const auto compiled =
      analysis::Analysis::run(document::Document(project::path_to_uri(source), text, 1), project, nullptr).compiled;
  EXPECT_TRUE(compiled);
  if (!compiled) return {};
  const fs::path built = project.build_path(source);
  fs::create_directories(built.parent_path());
  std::ofstream(built, std::ios::binary) << compiled->code;
  return compiled->code;
}

TEST(ClosedSourcesE2E, AnswersNamingTheGeneratedFileOfAClosedSource) {
  // Where the generated file the child names comes from.
  enum class Kind { UpToDate, OutOfDate, NoSource, NoToml };
  struct Case {
    const char* what;
    Kind kind;
  };
  const Case cases[] = {
      {"built from the source as it is", Kind::UpToDate},
      {"built from an older version of the source", Kind::OutOfDate},
      {"a generated file with no source", Kind::NoSource},
      {"a source in a folder without tovix.toml, built beside it", Kind::NoToml},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Child child;
    child.files.file("project/tovix.toml", "[build]\nin = \"src\"\nout = \"out\"\n");
    const fs::path project = child.project;
    const std::string widgets_uri = project::path_to_uri(project / "src/Widgets.tovix");
    const std::string widgets_generated = project::path_to_uri(project / "out/Widgets.luau");
    const std::string widgets_code = build_onto_disk(project / "src/Widgets.tovix", WIDGETS);

    // The closed file, and where its generated Luau lies.
    fs::path source = project / "src/ui/Shop.tovix";
    if (c.kind == Kind::NoToml) source = child.files.dir("elsewhere") / "Shop.tovix";
    child.files.file(fs::relative(source, child.files.root()), SHOP);
    std::string code = build_onto_disk(source, SHOP);
    if (c.kind == Kind::OutOfDate) {
      // Built before the source's last edit.
      std::string older = SHOP;
      older.replace(older.find("price = 3"), 9, "price = 30");
      (void)build_onto_disk(source, older);
    }
    if (c.kind == Kind::NoSource) fs::remove(source);
    const fs::path generated_path =
        c.kind == Kind::NoToml ? fs::path(source).replace_extension(".luau") : project / "out/ui/Shop.luau";
    ASSERT_TRUE(fs::exists(generated_path));
    const std::string generated = project::path_to_uri(generated_path);
    const std::string shop_uri = project::path_to_uri(source);
    // Into the source only where the generated file is its build as it is.
    const bool maps = c.kind == Kind::UpToDate || c.kind == Kind::NoToml;

    // What luau-lsp says, in the generated text as the up-to-date build has
    // it: the component's call, and a place in purely generated code.
    const json call = range_in(code, "Price");
    const json in_generated_code = range_in(code, "create(\"Frame\")");
    const json declared = range_in(widgets_code, "Price");
    const json renamed = {{"changes", {{widgets_generated, {edit(declared)}}, {generated, {edit(call)}}}}};
    json renamed_into_generated_code = renamed;
    renamed_into_generated_code["changes"][generated].push_back(edit(in_generated_code));
    // And an edit it asks the editor to apply.
    const json apply = {{"id", "e1"},
                        {"jsonrpc", "2.0"},
                        {"method", "workspace/applyEdit"},
                        {"params", {{"edit", {{"changes", {{generated, {edit(call)}}}}}}}}};
    child.write_script(
        {{"on", {{"textDocument/didOpen", {apply}}}},
         {"results",
          {{"textDocument/definition", {location(generated, call)}},
           {"textDocument/typeDefinition",
            {{{"originSelectionRange", declared},
              {"targetRange", call},
              {"targetSelectionRange", call},
              {"targetUri", generated}}}},
           {"textDocument/references",
            {location(widgets_generated, declared), location(generated, call), location(generated, in_generated_code)}},
           {"textDocument/rename", renamed}}}});
    // The rename with an edit in generated code, from a second session.
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("src/Widgets.tovix", WIDGETS);
    const json at_price = EditorSession::at(uri, range_in(WIDGETS, "Price").at("start"));
    json references = at_price;
    references["context"] = {{"includeDeclaration", true}};
    json rename = at_price;
    rename["newName"] = "Cost";
    const json on_price = range_in(WIDGETS, "Price");

    const json opening = range_in(SHOP, "Price");
    const json closing = range_in(SHOP, "Price", 1);
    if (c.kind == Kind::OutOfDate) {
      const auto refused = child.record.wait_for(
          s, [](const json& m) { return !m.contains("method") && m.value("id", json()) == "e1"; });
      ASSERT_TRUE(refused);
      EXPECT_EQ(refused->at("result"), (json{{"applied", false}}));
    } else {
      const auto relayed = s.server_request("workspace/applyEdit");
      ASSERT_TRUE(relayed);
      EXPECT_EQ(relayed->at("params").at("edit").at("changes"),
                (maps ? json{{shop_uri, {edit(opening)}}} : json{{generated, {edit(call)}}}));
    }
    if (maps) {
      EXPECT_EQ(s.result("textDocument/definition", at_price), json::array({location(shop_uri, opening)}));
      EXPECT_EQ(s.result("textDocument/typeDefinition", at_price), json::array({{{"originSelectionRange", on_price},
                                                                                 {"targetRange", opening},
                                                                                 {"targetSelectionRange", opening},
                                                                                 {"targetUri", shop_uri}}}));
      // The opening name is joined by the closing one; the place in
      // generated code is dropped.
      EXPECT_EQ(s.result("textDocument/references", references),
                json::array({location(uri, on_price), location(shop_uri, opening), location(shop_uri, closing)}));
      const json answer = s.result("textDocument/rename", rename);
      EXPECT_EQ(answer, (json{{"changes", {{uri, {edit(on_price)}}, {shop_uri, {edit(opening), edit(closing)}}}}}));
      EXPECT_EQ(testing::applied(SHOP, answer.at("changes").at(shop_uri)).find("Widgets.Price"), std::string::npos);
    } else {
      // Left as named, at the child's own columns.
      EXPECT_EQ(s.result("textDocument/definition", at_price), json::array({location(generated, call)}));
      EXPECT_EQ(s.result("textDocument/typeDefinition", at_price), json::array({{{"originSelectionRange", on_price},
                                                                                 {"targetRange", call},
                                                                                 {"targetSelectionRange", call},
                                                                                 {"targetUri", generated}}}));
      EXPECT_EQ(
          s.result("textDocument/references", references),
          json::array({location(uri, on_price), location(generated, call), location(generated, in_generated_code)}));
      const json answer = s.request("textDocument/rename", rename);
      if (c.kind == Kind::OutOfDate) {
        EXPECT_EQ(
            answer.value("error", json()),
            (json{{"code", -32803},
                  {"message", "build src/ui/Shop.tovix first: out/ui/Shop.luau was not built from it as it is now"}}));
      } else {
        EXPECT_EQ(answer.value("result", json()),
                  (json{{"changes", {{uri, {edit(on_price)}}, {generated, {edit(call)}}}}}));
      }
    }
    if (c.kind == Kind::UpToDate) {
      // An edit in generated code refuses the whole rename, as in an open
      // document's generated file.
      child.write_script({{"results", {{"textDocument/rename", renamed_into_generated_code}}}});
      EditorSession again(child.options());
      child.ready(again, 2);
      const std::string reopened = again.open("src/Widgets.tovix", WIDGETS);
      json params = EditorSession::at(reopened, range_in(WIDGETS, "Price").at("start"));
      params["newName"] = "Cost";
      EXPECT_EQ(again.request("textDocument/rename", params).value("error", json()),
                (json{{"code", -32803},
                      {"message", "some of this rename lands in generated code, so it cannot be applied here"}}));
    }
  }
}

// luau-lsp holds the generated Luau of a closed source as it read it, which
// may be older than the disk: a source that gained lines and was built again
// while the editor (one that does not watch files) said nothing. A rename
// whose edits then fall on other text of a file is refused, naming it, and
// the child is told that the generated file changed, so that it reads it
// again.
TEST(ClosedSourcesE2E, ARenameFromAnOlderTextIsRefusedAndTheChildToldToReadTheFileAgain) {
  Child probe;
  probe.files.file("project/tovix.toml", "[build]\nin = \"src\"\nout = \"out\"\n");
  const fs::path project = probe.project;
  const std::string widgets_code = build_onto_disk(project / "src/Widgets.tovix", WIDGETS);
  probe.files.file("project/src/ui/Shop.tovix", SHOP);
  const std::string older_code = build_onto_disk(project / "src/ui/Shop.tovix", SHOP);
  probe.files.file("project/out/lib.luau", "return 1\n");
  const std::string widgets_generated = project::path_to_uri(project / "out/Widgets.luau");
  const std::string shop_generated = project::path_to_uri(project / "out/ui/Shop.luau");
  const std::string lib = project::path_to_uri(project / "out/lib.luau");
  const json declared = range_in(widgets_code, "Price");
  // As luau-lsp answers from the Luau it read before the source changed.
  const json older_call = range_in(older_code, "Price");

  const struct {
    const char* what;
    json changes;
    const char* refusal;
  } cases[] = {
      {"a closed source built again",
       {{widgets_generated, {edit(declared)}}, {shop_generated, {edit(older_call)}}},
       "src/ui/Shop.tovix has changed since luau-lsp read it: try the rename again once luau-lsp has read it"},
      {"a Luau file of no source",
       {{widgets_generated, {edit(declared)}}, {lib, {edit(range_of("return 1\n", 0, 5))}}},
       "out/lib.luau has changed since luau-lsp read it: try the rename again once luau-lsp has read it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Child child("", {{"results", {{"textDocument/rename", {{"changes", c.changes}}}}}});
    child.files.file("project/tovix.toml", "[build]\nin = \"src\"\nout = \"out\"\n");
    child.project = project;
    EditorSession s(child.options());
    child.ready(s);
    const std::string uri = s.open("src/Widgets.tovix", WIDGETS);
    // Two lines gained at the top, and built again, after luau-lsp started.
    const std::string newer = "-- one\n-- two\n" + std::string(SHOP);
    probe.files.file("project/src/ui/Shop.tovix", newer);
    (void)build_onto_disk(project / "src/ui/Shop.tovix", newer);

    json rename = EditorSession::at(uri, range_in(WIDGETS, "Price").at("start"));
    rename["newName"] = "Cost";
    EXPECT_EQ(s.request("textDocument/rename", rename).value("error", json()),
              (json{{"code", -32803}, {"message", c.refusal}}));
    if (std::string_view(c.what) != "a closed source built again") continue;
    const auto told = child.record.wait_for(
        s, [](const json& m) { return m.value("method", "") == "workspace/didChangeWatchedFiles"; });
    ASSERT_TRUE(told);
    EXPECT_EQ(told->at("params"), (json{{"changes", {{{"type", 2}, {"uri", shop_generated}}}}}));
  }
}

}  // namespace
}  // namespace tovix_lsp
