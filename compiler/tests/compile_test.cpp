/*
 * End-to-end tests of `compile_recovering` with the Vide backend. They cover markup replaced in
 * place, markup nested in holes compiled with the file's line count kept, fatal errors and the
 * file offsets they point to, lint levels, and the nesting bound across holes. They also cover
 * resolution errors that are collected rather than fatal. `check` and `check_fails` wrap the
 * compile, and `describe` flattens an error into one string, so each expectation is a single
 * comparison.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tovix/backend/vide.h"
#include "tovix/compile/compile.h"
#include "tovix/config/config.h"
#include "tovix/imports.h"
#include "tovix/markup/parser.h"

namespace {

using namespace tovix;
using compile::CompileError;

// Gives `message | help @offset+len`. A missing help leaves two spaces, as in `unterminated string
// |  @10+0`.
std::string describe(const CompileError& e) {
  return e.message + " | " + e.help.value_or("") + " @" + std::to_string(e.offset) + "+" + std::to_string(e.len);
}

// Success may still carry collected resolution errors in `errors`. Errors that end the compile
// come back as the unexpected value.
std::expected<compile::Compiled, CompileError> run(std::string_view source, config::Config config = {}) {
  return compile::compile_recovering(source, backend::vide::Vide{}, std::move(config));
}

// Compiles and compares the code; errors and warnings must be none.
void check(std::string_view source, std::string_view expected, config::Config config = {}) {
  auto compiled = run(source, std::move(config));
  // ASSERT stops the test here, so `compiled->code` below is only read from a value.
  ASSERT_TRUE(compiled) << describe(compiled.error());
  EXPECT_EQ(compiled->code, expected);
  // Collected errors leave `compiled` a value, so each one is reported on its own.
  for (const auto& error : compiled->errors) ADD_FAILURE() << "error: " << describe(error);
  EXPECT_TRUE(compiled->warnings.empty());
}

// Compiles and expects the compile to fail with `expected`.
void check_fails(std::string_view source, std::string_view expected, config::Config config = {}) {
  auto compiled = run(source, std::move(config));
  // gtest evaluates the streamed message only when the assertion fails, that is when `compiled`
  // holds a value, so `->code` is safe to read there.
  ASSERT_FALSE(compiled) << compiled->code;
  EXPECT_EQ(describe(compiled.error()), expected);
}

TEST(Compile, FileWithoutMarkupIsItself) {
  // A `<` between Luau values, markup inside an interpolated string, and markup inside a long
  // string all stay Luau, so the output equals the input.
  std::string_view source = "--!strict\nlocal x = a < b\nreturn `x{y}` .. [[<Frame/>]]\n";
  check(source, source);
}

TEST(Compile, MarkupIsReplacedInPlace) {
  // Code and comments around the markup stay byte for byte. A fragment becomes a plain table, and
  // an element with no attributes becomes a call with `{}`.
  check("local e = <ui.Card a={1}/> -- done\nreturn e", "local e = ui.Card({ a = 1 }) -- done\nreturn e");
  check("local a, b = <>{x}</>, <ui.A/>", "local a, b = { x }, ui.A({})");
}

TEST(Compile, MarkupNestedInHolesIsCompiled) {
  check("local e = <ui.Card Child={<ui.Icon/>}/>", "local e = ui.Card({ Child = ui.Icon({}) })");
  check("local e = <ui.List>{items:map(function(i) return <ui.Row i={i}/> end)}</ui.List>",
        "local e = ui.List({ items:map(function(i) return ui.Row({ i = i }) end) })");
  // A spread hole pulls in the merge helper, which is put ahead of the file's code with `; `.
  check("local e = <ui.Card {<>{a}</>}/>",
        std::string(imports::MERGE_HELPER) + "; local e = ui.Card(__tovix_merge({ a }))");
}

// Markup in holes is written in place with the code around it, each hole's
// lines counted from the line its code starts on: the output is what
// compiling each hole's code alone and copying it in gives.
TEST(Compile, NestedHolesReadAsTheirCodeCompiledAlone) {
  // The lint is off because several cases put markup after `cond and`, and `check` fails on any
  // warning.
  config::Config quiet;
  quiet.static_conditional_child = config::LintLevel::Off;
  // Text holding a hole becomes a function that returns an interpolated string with each hole
  // wrapped in `__tovix_read`. The helper is prepended once, whether the text is nested or not.
  const std::string read_helper =
      "local function __tovix_read(v) return if type(v) == \"function\" then (v :: () -> any)() else v end; ";
  struct Case {
    std::string source;
    std::string code;
  };
  // Every case's output has exactly as many line feeds as its source. In the first case, nine
  // source lines give nine output lines, with blank lines standing in for the lines the nested
  // markup spanned. In the third case, a line feed moves before `)}`, so the line comment cannot
  // swallow the closing.
  const Case cases[] = {
      // A hole over several lines whose code starts on the line of its `{`.
      {"local create = f\nreturn <Frame>{\n    <Frame\n      Size={s}>\n      {\n        <>{a}{b}</>\n      }\n    "
       "</Frame>\n}</Frame>\n",
       "local create = f\nreturn create(\"Frame\")({ create(\"Frame\")({\n      Size = s,\n      { a, b },\n\n\n    "
       "}),\n\n})\n"},
      // A line comment after the nested markup ends its line.
      {"local create = f\nreturn <Frame>{<Frame Name='a'/> -- the last\n}</Frame>\n",
       "local create = f\nreturn create(\"Frame\")({ create(\"Frame\")({ Name = 'a' }) -- the last\n })\n"},
      {"local create = f\nreturn <TextLabel>a {<Frame/> -- c\n} b</TextLabel>\n",
       read_helper + "local create = f\nreturn create(\"TextLabel\")({ Text = function() return `a "
                     "{__tovix_read(create(\"Frame\")({}) "
                     "-- c\n)} b` end })\n"},
      // The read helper is asked for by the markup nested in the Text value.
      {"local create = f\nreturn <TextLabel>{cond and <TextLabel>{x} and {y}</TextLabel>}</TextLabel>\n",
       read_helper +
           "local create = f\nreturn create(\"TextLabel\")({ Text = cond and create(\"TextLabel\")({ Text = function() "
           "return `{__tovix_read(x)} and {__tovix_read(y)}` end }) })\n"},
      {"local create = f\nreturn <Frame Parent={<Frame Parent={\n  <Frame\n  />}/>}/>\n",
       "local create = f\nreturn create(\"Frame\")({ Parent = create(\"Frame\")({ Parent = create(\"Frame\")({\n  "
       "}),\n  "
       "}) })\n"},
      {"local create = f\nreturn <>{<>{\n  <Frame/>,\n  <Frame/>\n}</>}</>\n",
       "local create = f\nreturn { { create(\"Frame\")({}),\n  create(\"Frame\")({}),\n\n} }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    check(c.source, c.code, quiet);
  }
}

// The helper asked for two levels down is still prepended once. It goes after the `--!strict`
// line, which stays first.
TEST(Compile, HelpersNeededInNestedMarkupCountForTheFile) {
  check("--!strict\nlocal e = <ui.Card Child={<ui.Icon {p}/>}/>",
        "--!strict\n" + std::string(imports::MERGE_HELPER) +
            "; local e = ui.Card({ Child = ui.Icon(__tovix_merge(p)) })");
}

TEST(Compile, FatalErrors) {
  struct Case {
    const char* name;
    std::string_view source;
    std::string_view error;
  };
  // Offsets count from the start of the file even for nested errors. In `x = <ui.A a={<ui.B
  // b=1/>}/>`, 21 is the `1` after `b=`. In the child-hole case, 18 is the `h` of `hi`, past the
  // line feed at 10. Text errors span the text, so `hello` gives 5, and the component case spans
  // `<ui.A` from 4.
  const Case cases[] = {
      {"unterminated string in Luau", "local s = 'abc\n", "unterminated string |  @10+0"},
      {"markup syntax", "x = <ui.A></ui.B>", "closing </ui.B> does not match opening <ui.A> |  @10+0"},
      {"empty hole", "x = <ui.A a={ }/>", "this `{}` is empty | remove it, or put an expression in it @12+0"},
      {"comment-only attribute hole", "x = <ui.A a={--[[x]]}/>",
       "this `{}` contains no value | a comment only stands in for a child, not a prop @12+0"},
      {"text in a fragment", "x = <>hello</>",
       "a fragment cannot hold text | a fragment is a plain table, so there is no element for the text to belong "
       "to; wrap it in one, as <TextLabel>hello</TextLabel> @6+5"},
      {"nested parse error points into the file", "x = <ui.A a={<ui.B b=1/>}/>",
       "expected `{expression}` or a quoted string after `=` |  @21+0"},
      {"nested error in a child hole", "x = <ui.A>\n  {  <>hi</>  }\n</ui.A>",
       "a fragment cannot hold text | a fragment is a plain table, so there is no element for the text to belong "
       "to; wrap it in one, as <TextLabel>hi</TextLabel> @18+2"},
      {"component with bare text", "x = <ui.A>hi</ui.A>",
       "<ui.A> is a component, so it cannot take bare text | pass the text as a prop instead @4+5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check_fails(c.source, c.error);
  }
}

TEST(Compile, StaticConditionalChildLintFollowsItsLevel) {
  std::string_view source = "x = <ui.A>{cond and <ui.B/>}</ui.A>";
  std::string_view code = "x = ui.A({ cond and ui.B({}) })";

  config::Config off;
  off.static_conditional_child = config::LintLevel::Off;
  check(source, code, off);

  // At the default level the code is unchanged and one warning is given. It spans the whole hole
  // `{cond and <ui.B/>}`, braces included: from its `{` at 10, for 18 bytes.
  auto warned = run(source);
  ASSERT_TRUE(warned);
  EXPECT_EQ(warned->code, code);
  ASSERT_EQ(warned->warnings.size(), 1u);
  EXPECT_EQ(warned->warnings[0].message, "this child is built once, so a condition around it will not update the UI");
  EXPECT_EQ(warned->warnings[0].offset, 10u);
  EXPECT_EQ(warned->warnings[0].len, 18u);

  // At Error level the same finding ends the compile, with its help attached.
  config::Config error;
  error.static_conditional_child = config::LintLevel::Error;
  check_fails(source,
              "this child is built once, so a condition around it will not update the UI | wrap it in a function so "
              "Vide tracks it: {function() return ... end} @10+18",
              error);

  // Wrapped in a function, the same condition draws no warning, even at the default level.
  check("x = <ui.A>{function() return cond and <ui.B/> end}</ui.A>",
        "x = ui.A({ function() return cond and ui.B({}) end })");
}

TEST(Compile, WarningsOfNestedHolesPointIntoTheFile) {
  // 19 is the `{` of `{c and <ui.C/>}` counted in the file, not within the code of the attribute
  // hole around it.
  auto compiled = run("x = <ui.A a={<ui.B>{c and <ui.C/>}</ui.B>}/>");
  ASSERT_TRUE(compiled) << describe(compiled.error());
  ASSERT_EQ(compiled->warnings.size(), 1u);
  EXPECT_EQ(compiled->warnings[0].offset, 19u);
}

TEST(Compile, MarkupNestedTooDeeplyAcrossHolesIsRefused) {
  std::string source = "x = ";
  // 300 levels through attribute holes pass `MAX_DEPTH` (256), so the compile is refused rather
  // than recursing further.
  for (int i = 0; i < 300; ++i) source += "<ui.A a={";
  source += "1";
  for (int i = 0; i < 300; ++i) source += "}/>";
  auto compiled = run(source);
  ASSERT_FALSE(compiled);
  EXPECT_EQ(compiled.error().message, "markup is nested too deeply");
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted `to`, so a `to` that itself contains `from` is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Markup nested in a hole may hold any text: the file compiles to what it
// would with the troublesome characters left out of the text, apart from the
// text itself, with the same warnings.
TEST(Compile, TextInMarkupNestedInHolesMayHoldAnything) {
  struct Case {
    std::string source;
    std::string_view text;
    std::string_view without;
  };
  // Each text holds something that, lexed as Luau, would open a string (`'` or a backtick) or a
  // comment (`--`). `without` is the same text with that removed.
  std::vector<Case> cases = {
      {"local create = f\nx = <Frame>{visible and <TextLabel>Don't go</TextLabel>}</Frame>", "Don't go", "Dont go"},
      {"local create = f\nx = <Frame>{items:map(function(i) return <TextLabel>It's {i}</TextLabel> end)}</Frame>",
       "It's ", "Its "},
  };
  // Child, attribute and spread holes in turn, one to three deep.
  struct Hole {
    std::string_view open;
    std::string_view close;
  };
  // These are child, attribute and spread holes in turn. The spread hole passes its markup through
  // `f(`…`)`.
  const Hole holes[] = {{"<Frame>{c and ", "}</Frame>"}, {"<ui.Card body={", "}/>"}, {"<ui.Card {f(", ")}/>"}};
  const std::pair<std::string_view, std::string_view> texts[] = {{"it's", "its"}, {"a`b", "ab"}, {"a -- b", "a  b"}};
  for (const auto& [text, without] : texts) {
    for (std::size_t depth = 1; depth <= 3; ++depth) {
      // Each level wraps what was built so far, so `holes[0]` ends up innermost. For depth 2 and
      // `it's` this gives `<ui.Card body={<Frame>{c and <TextLabel>it's</TextLabel>}</Frame>}/>`.
      std::string markup = "<TextLabel>" + std::string(text) + "</TextLabel>";
      for (std::size_t level = 0; level < depth; ++level) {
        markup = std::string(holes[level].open) + markup + std::string(holes[level].close);
      }
      cases.push_back({"local create = f\nreturn " + markup + "\n", text, without});
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto compiled = run(c.source);
    ASSERT_TRUE(compiled) << describe(compiled.error());
    // The source with the characters removed is the reference. The same replacement applied to the
    // compiled code must give its output, so the characters changed nothing but the text.
    auto plain = run(replaced(c.source, c.text, c.without));
    ASSERT_TRUE(plain) << describe(plain.error());
    EXPECT_EQ(replaced(compiled->code, c.text, c.without), plain->code);
    EXPECT_TRUE(compiled->errors.empty());
    ASSERT_EQ(compiled->warnings.size(), plain->warnings.size());
    for (std::size_t i = 0; i < plain->warnings.size(); ++i) {
      EXPECT_EQ(compiled->warnings[i].message, plain->warnings[i].message);
      // Lengths are left out: a warning whose span covers the text would be longer by the removed
      // characters.
      EXPECT_EQ(compiled->warnings[i].offset, plain->warnings[i].offset);
    }
  }
}

// A hole that is really unclosed, or really holds an unterminated string,
// and nested markup that does not parse keep the errors they always gave.
TEST(Compile, ReallyBrokenHolesKeepTheirErrors) {
  struct Case {
    std::string_view source;
    std::string_view error;
  };
  // A hole left open is an unterminated interpolation at its `{` (10), even with an apostrophe or
  // a line comment in markup inside it. A string is reported at its own quote: 32 in
  // `{<ui.B>it's</ui.B> .. 'x}`, after the markup parsed. An open element is reported at the `}`
  // after its tag: 11 in `x = <A>{<B>}</A>`. In the last case the markup fails at `</ui.C>`, so
  // the brace scan reads the hole and the `'` at 26 ends it.
  const Case cases[] = {
      {"x = <ui.A>{c and d</ui.A>", "unterminated interpolation |  @10+0"},
      {"x = <ui.A>{c and <ui.B>Don't</ui.B>", "unterminated interpolation |  @10+0"},
      {"x = <ui.A>{<ui.B>a</ui.B> -- c}</ui.A>", "unterminated interpolation |  @10+0"},
      {"x = <ui.A>{'x}</ui.A>", "unterminated string |  @11+0"},
      {"x = <ui.A>{<ui.B>it's</ui.B> .. 'x}</ui.A>", "unterminated string |  @32+0"},
      {"x = <ui.A b={<ui.B>it's</ui.B> .. \"x}/>", "unterminated string |  @34+0"},
      {"x = <A>{<B>}</A>", "unclosed element |  @11+0"},
      {"x = <ui.A>{f(<ui.B>)}</ui.A>", "unclosed element |  @20+0"},
      {"x = <ui.A>{<ui.B>{<ui.C>}</ui.B>}</ui.A>", "unclosed element |  @24+0"},
      {"x = <ui.A>{<ui.B/>}{<ui.C>}</ui.A>", "unclosed element |  @26+0"},
      {"x = <ui.A>{c and <ui.B x=}</ui.A>", "expected `{expression}` or a quoted string after `=` |  @25+0"},
      {"x = <ui.A>{c and <ui.B>Don't</ui.C>}</ui.A>", "unterminated string |  @26+0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    check_fails(c.source, c.error);
  }
}

TEST(Compile, StaticConditionalChildLintSeesPastTextInMarkup) {
  auto compiled = run("local create = f\nx = <Frame>{cond and <TextLabel>Don't</TextLabel>}</Frame>");
  ASSERT_TRUE(compiled) << describe(compiled.error());
  ASSERT_EQ(compiled->warnings.size(), 1u);
  EXPECT_EQ(compiled->warnings[0].message, "this child is built once, so a condition around it will not update the UI");
  // The apostrophe does not throw the lint off. The warning spans the hole from its `{` at 28 for
  // 39 bytes, up to and including the `}` after `</TextLabel>`.
  EXPECT_EQ(compiled->warnings[0].offset, 28u);
  EXPECT_EQ(compiled->warnings[0].len, 39u);
}

// Ten thousand levels of markup nested through holes: refused at the 257th
// level's `<`, without exhausting the stack. Beyond the bound holes are read
// as Luau, so an apostrophe down there is an unterminated string, as it
// always was.
TEST(Compile, MarkupNestedTenThousandDeepThroughHolesIsRefused) {
  for (auto [open, close] : {std::pair{"<ui.A>{", "}</ui.A>"}, {"<ui.A a={", "}/>"}, {"<ui.A {", "}/>"}}) {
    SCOPED_TRACE(open);
    std::string opened = "x = ";
    for (int i = 0; i < 10000; ++i) opened += open;
    std::string closing;
    for (int i = 0; i < 10000; ++i) closing += close;
    // Level k's `<` sits at 4 + k * size(open), after `x = `. The 257th level is k = 256, so
    // `<ui.A>{` gives 4 + 256 * 7 = 1796.
    check_fails(opened + "<ui.T>x</ui.T>" + closing,
                "markup is nested too deeply |  @" +
                    std::to_string(4 + std::string_view(open).size() * markup::parser::MAX_DEPTH) + "+0");
    // Past the bound the text is read as Luau, so the error is the `'` of `it's`, 8 bytes into
    // `<ui.T>it's` after every opener.
    check_fails(opened + "<ui.T>it's</ui.T>" + closing,
                "unterminated string |  @" + std::to_string(opened.size() + 8) + "+0");
  }
}

TEST(Compile, SpansOfTopLevelMarkup) {
  // Only top-level markup gets a span. `<ui.B/>` lies inside the first span and `< c` is a
  // comparison, giving `<ui.A b={<ui.B/>}/>` from 4 to 23 and `<></>` from 35 to 40.
  auto spans = compile::tovix_spans("a = <ui.A b={<ui.B/>}/> < c\nreturn <></>");
  ASSERT_TRUE(spans);
  EXPECT_EQ(*spans, (std::vector<compile::Span>{{4, 23}, {35, 40}}));
  auto broken = compile::tovix_spans("a = <ui.A");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message, "expected `>` or `/>`");
}

}  // namespace

namespace {

TEST(CompileResolution, ErrorsAreCollectedShiftedAndSortedByOffset) {
  // Neither misspelled class nor `Sise` stops the compile. All three errors are kept, sorted by
  // file offset, including `<Fran` nested in the hole, and the code is still emitted with the
  // names as written.
  std::string_view source = "local create = f\nx = <Fram a={<Fran/>}/>\ny = <Frame Sise={1}/>";
  auto compiled = run(source);
  ASSERT_TRUE(compiled) << describe(compiled.error());
  ASSERT_EQ(compiled->errors.size(), 3u);
  EXPECT_EQ(compiled->errors[0].offset, source.find("<Fram "));
  // The length is the name plus its `<`: `<Fram` is 5.
  EXPECT_EQ(compiled->errors[0].len, 5u);
  EXPECT_EQ(compiled->errors[1].offset, source.find("<Fran"));
  EXPECT_EQ(compiled->errors[2].offset, source.find("Sise"));
  EXPECT_EQ(compiled->errors[2].message, "Frame has no property or event named Sise");
  EXPECT_EQ(
      compiled->code,
      "local create = f\nx = create(\"Fram\")({ a = create(\"Fran\")({}) })\ny = create(\"Frame\")({ Sise = 1 })");
}

TEST(CompileResolution, AGeneratorErrorEndsTheCompileDespiteCollectedErrors) {
  // Text in a `<Frame>` ends the compile even though `<Fram/>` was already collected. 33 is the
  // `<` of `<Frame>`, and 6 spans `<Frame`.
  check_fails("local create = f\nx = <Fram/>\ny = <Frame>hi</Frame>",
              "<Frame> has no Text property | wrap the text in a <TextLabel> @33+6");
}

TEST(CompileResolution, FactoryMustBeInScope) {
  // With no binding named `create` in the file the default factory is refused. With the factory
  // set to `vide.create`, a local `vide` is enough.
  check_fails(
      "x = <Frame/>",
      "`create` is not in scope | import it, or point [factory] create at something else (currently `create`) @0+0");
  config::Config vide;
  vide.create = "vide.create";
  check("local vide = require(v)\nx = <Frame/>", "local vide = require(v)\nx = vide.create(\"Frame\")({})", vide);
}

TEST(CompileResolution, AndNilOrIsAnErrorOverTheWholeHole) {
  config::Config off;
  off.static_conditional_child = config::LintLevel::Off;
  std::string_view source = "local create = f\nx = <Frame>{ok and nil or <Frame/>}</Frame>";
  // This is an error even with the lint off. It spans the whole hole `{ok and nil or <Frame/>}`:
  // from 28, for 24 bytes.
  check_fails(source,
              "`and nil or` always yields the right-hand side in Lua, so this condition has no effect | write `if cond "
              "then ... else ...` instead @28+24",
              off);
  // `nil and ok` is a different shape and is left as written.
  check("local create = f\nx = <Frame>{nil and ok}</Frame>", "local create = f\nx = create(\"Frame\")({ nil and ok })");
}

TEST(CompileResolution, ComponentsAndClassesThroughTheWholeFile) {
  // `Card` is bound by the `local`, so it is called as a component. `TextLabel` is a class, so its
  // text hole becomes `Text = n`.
  check("local create, Card = f, g\nreturn <Card title=\"t\"><TextLabel>{n}</TextLabel></Card>",
        "local create, Card = f, g\nreturn Card({ title = \"t\", create(\"TextLabel\")({ Text = n }) })");
}

}  // namespace
