/*
 * Tests the step that lets markup sit inside Luau and the resolver that names what each tag and
 * attribute means. blank_tovix_regions overwrites markup with "nil" and blanks, byte for byte, so
 * the text parses as Luau with offsets unchanged. A Resolver built from that text collects the
 * names it binds. resolve then tries a Roblox class first, then a bound name, and otherwise
 * returns an EmitError whose help suggests a name. Config renames from tovix.toml change both the
 * accepted names and how those suggestions are written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovix/config/config.h"
#include "tovix/resolve.h"

namespace tovix::backend {
// Readable failures for expected<…, EmitError> comparisons.
void PrintTo(const EmitError& error, std::ostream* out) {
  *out << "{\"" << error.message << "\", " << (error.help ? "\"" + *error.help + "\"" : "no help") << ", "
       << error.offset << ", " << error.len << "}";
}
}  // namespace tovix::backend

namespace {

using tovix::backend::EmitError;
using tovix::config::Config;
using tovix::markup::ast::ElementName;
using tovix::resolve::blank_tovix_regions;
using tovix::resolve::Region;
using tovix::resolve::Resolution;
using tovix::resolve::Resolver;

// A TOML parse failure is reported with the text, but the test carries on with a default Config so
// its later expectations still run.
Config settings(std::string_view toml) {
  auto config = Config::parse_reporting(toml);
  EXPECT_TRUE(config.has_value()) << toml;
  return config.value_or(Config{});
}

// Wraps one identifier as an undotted element name, the form resolve checks against classes and
// bindings.
ElementName simple(std::string text) { return ElementName{ElementName::Simple{std::move(text)}}; }

Resolution class_named(std::string name) { return Resolution{Resolution::Class{std::move(name)}}; }
// A component result carries no name, so one shared value serves every comparison.
const Resolution COMPONENT{Resolution::Component{}};

TEST(Blanking, ReplacesMarkupKeepingOffsetsAndLineFeeds) {
  struct Case {
    std::string_view source;
    std::vector<Region> regions;
    std::string_view expected;
  };
  // Regions are start and end byte offsets, the end excluded. For {10, 22} over "local x =
  // <TextLabel/>", the 12 bytes become "nil" and nine blanks. "nil" takes the region's first three
  // bytes unless one of them is a line feed. In "return <\nA/>" the second byte is one, so the
  // region reads "n", line feed, "l".
  const Case cases[] = {
      {"local x = <TextLabel/>", {{10, 22}}, "local x = nil         "},
      {"<TextLabel Text={x}/>", {{0, 21}}, "nil                  "},
      // A line feed at offsets 0, 1 or 2 takes its letter's place.
      {"return <>\n<A/></>", {{7, 17}}, "return ni\n       "},
      {"return <\nA/>", {{7, 12}}, "return n\nl  "},
      {"x = \n<A\n/>", {{5, 10}}, "x = \nni\n  "},
      {"<A/>\n", {{0, 4}}, "nil \n"},
      // A carriage return is an ordinary byte.
      {"f(<A\r\n/>)", {{2, 8}}, "f(nil\n  )"},
      // Multi-byte characters become as many letters or blanks as bytes.
      {"<T>é</T>", {{0, 9}}, "nil      "},
      {"<é/>", {{0, 5}}, "nil  "},
      {"s = \"é\" .. <T>ü\n€</T>", {{12, 25}}, "s = \"é\" .. nil  \n       "},
      // Several regions; the text between them is copied unchanged.
      {"a(<A/>, <B/>)", {{2, 6}, {8, 12}}, "a(nil , nil )"},
      // A region starting inside the previous one is skipped whole.
      {"a(<A><B/></A>)", {{2, 13}, {5, 9}}, "a(nil        )"},
      {"<A/>", {}, "<A/>"},
      {"", {}, ""},
      // Out-of-range regions never change the length.
      {"x<A/>", {{1, 99}}, "xnil "},
      {"x<A/>", {{9, 12}}, "x<A/>"},
  };
  // Each case checks the text, its length, and that line feeds sit at exactly the same offsets, so
  // Luau line numbers match the source.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::string blanked = blank_tovix_regions(c.source, c.regions);
    EXPECT_EQ(blanked, c.expected);
    // ASSERT, not EXPECT: the loop below indexes blanked by the source's length.
    ASSERT_EQ(blanked.size(), c.source.size());
    for (std::size_t i = 0; i < c.source.size(); ++i) {
      EXPECT_EQ(blanked[i] == '\n', c.source[i] == '\n') << "at " << i;
    }
  }
}

// Sorting makes the comparison independent of the order in which bindings are iterated.
std::vector<std::string> bound_in(std::string_view luau) {
  Resolver resolver(luau, Config{});
  std::vector<std::string> names(resolver.bindings.begin(), resolver.bindings.end());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Bindings, EachConstructBindsItsNames) {
  using Names = std::vector<std::string>;
  struct Case {
    std::string_view luau;
    Names expected;
  };
  // The cases show what binds: locals, function names, parameters and loop variables, but only the
  // first segment of a dotted or method name. Plain-name assignment targets bind too. Field and
  // index targets, compound assignment, calls and type aliases bind nothing, while type function
  // parameters do.
  const Case cases[] = {
      {"local a, b = 1, 2", {"a", "b"}},
      {"local a: number, b", {"a", "b"}},
      {"const a, b = 1, 2", {"a", "b"}},
      {"local function f() end", {"f"}},
      {"const function f() end", {"f"}},
      {"function f() end", {"f"}},
      {"function M.render() end", {"M"}},
      {"function a.b.c:m() end", {"a"}},
      {"local function f(x, y: T, ...) end", {"f", "x", "y"}},
      {"g(function(p, ...) end)", {"p"}},
      {"function M:m(q) end", {"M", "q"}},
      {"for a, b in pairs(t) do end", {"a", "b"}},
      {"for i = 1, 3 do end", {"i"}},
      {"a, t.x, t[k], b = 1, 2, 3, 4", {"a", "b"}},
      {"t.x = 1", {}},
      {"t[k] = 1", {}},
      {"a += 1", {}},
      {"print(a, b.c)", {}},
      {"type Props = {}", {}},
      {"export type F = (a: number) -> ()", {}},
      {"type function tf(x, y) return x end", {"x", "y"}},
      // Nested blocks, branches and returned expressions feed the same set.
      {"if c then local a = 1 else while x do local b = 2 end end", {"a", "b"}},
      {"do repeat local r = 1 until r end", {"r"}},
      {"return function(x) local y = x return function(z) end end", {"x", "y", "z"}},
      {"local t = { f = function(w) end }", {"t", "w"}},
      // Markup already blanked: "nil" and blanks.
      {"local x = nil         ", {"x"}},
      // Names never include trivia.
      {"local  --[[c]] spaced --[[d]] = 1", {"spaced"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.luau);
    EXPECT_EQ(bound_in(c.luau), c.expected);
  }
}

// Only presence is checked: whether a broken line adds names of its own is left open.
TEST(Bindings, NamesSurviveEarlierSyntaxErrors) {
  // Each text has a syntax error before the later declarations.
  for (std::string_view luau : {
           "local a = (\nlocal Card = 1\nfunction render() end",
           "x = = 2\nlocal Card = 1\nfunction render() end",
           "if then end\nlocal Card = 1\nfunction render() end",
           "local function (x) end\nlocal Card = 1\nfunction render() end",
       }) {
    SCOPED_TRACE(luau);
    std::vector<std::string> names = bound_in(luau);
    EXPECT_TRUE(std::ranges::find(names, "Card") != names.end());
    EXPECT_TRUE(std::ranges::find(names, "render") != names.end());
  }
}

TEST(Resolve, BlankedFileBindsItsComponents) {
  // Frame is both a local and a class name, while Card is only a local.
  std::string_view source = "local Frame = 1\nlocal Card = require(x)\nreturn <Frame><Card/></Frame>";
  std::size_t start = source.find('<');
  // One region from the first '<' to the end covers the whole returned tree.
  std::vector<Region> regions{{start, source.size()}};
  Resolver resolver(blank_tovix_regions(source, regions), Config{});
  // Class checks win over the binding, so Frame is a class; start + 7 is where <Card/> begins
  // after "<Frame>".
  EXPECT_EQ(resolver.resolve(simple("Frame"), start), class_named("Frame"));
  EXPECT_EQ(resolver.resolve(simple("Card"), start + 7), COMPONENT);
  EXPECT_FALSE(resolver.resolve(simple("Cards"), 0).has_value());
}

// Bindings are set directly, without parsing any Luau.
TEST(Resolve, ElementNames) {
  Resolver resolver("", Config{});
  resolver.bindings = {"Frame", "Card", "GuiObject"};
  struct Case {
    std::string_view name;
    std::expected<Resolution, EmitError> expected;
  };
  // In each error the offset is the one passed in, and len is the name's length plus one: "Fram"
  // gives 5, "Zzzzqq" gives 7. "frame" differs from Frame only in case and still gets Frame as its
  // suggestion.
  const Case cases[] = {
      {"TextLabel", class_named("TextLabel")},
      // Class checks come first: a binding named like a class changes nothing.
      {"Frame", class_named("Frame")},
      {"Card", COMPONENT},
      // A class that cannot be created resolves only as a bound name.
      {"GuiObject", COMPONENT},
      {"Fram",
       std::unexpected(EmitError{"<Fram> is not a Roblox class and is not defined", "did you mean <Frame>?", 7, 5})},
      {"Zzzzqq", std::unexpected(EmitError{"<Zzzzqq> is not a Roblox class and is not defined",
                                           "if it is a component, it has to be in scope", 7, 7})},
      {"frame",
       std::unexpected(EmitError{"<frame> is not a Roblox class and is not defined", "did you mean <Frame>?", 7, 6})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resolver.resolve(simple(std::string(c.name)), 7), c.expected);
  }
}

TEST(Resolve, UnboundAbstractClassIsAnError) {
  Resolver resolver("", Config{});
  // GuiObject is not creatable and nothing binds it, so it fails like an unknown name. Its length
  // of 9 gives len 10.
  auto resolved = resolver.resolve(simple("GuiObject"), 3);
  ASSERT_FALSE(resolved.has_value());
  EXPECT_EQ(resolved.error().message, "<GuiObject> is not a Roblox class and is not defined");
  // No creatable class is near enough to suggest.
  EXPECT_EQ(resolved.error().help, "if it is a component, it has to be in scope");
  EXPECT_EQ(resolved.error().offset, 3u);
  EXPECT_EQ(resolved.error().len, 10u);
}

TEST(Resolve, DottedNamesAreComponentsWithoutChecks) {
  Resolver resolver("", Config{});
  // Dotted names skip every check, even when a segment is a class name.
  EXPECT_EQ(resolver.resolve(ElementName{ElementName::Dotted{{"ui", "Card"}}}, 0), COMPONENT);
  EXPECT_EQ(resolver.resolve(ElementName{ElementName::Dotted{{"a", "Frame", "x"}}}, 0), COMPONENT);
}

TEST(Resolve, ConfiguredElementNames) {
  Resolver resolver("", settings("[elements]\nFrame = \"Box\"\n"));
  // Under an alias, the new name resolves to the class. The Roblox name becomes an error with no
  // help, len 6 for "Frame" at offset 4.
  EXPECT_EQ(resolver.resolve(simple("Box"), 0), class_named("Frame"));
  EXPECT_EQ(resolver.resolve(simple("Frame"), 4),
            (std::unexpected(EmitError{"<Frame> was renamed by tovix.toml; use <Box>", std::nullopt, 4, 6})));

  // A casing rule renames every class: text_label resolves to TextLabel, and TextLabel itself is
  // rejected.
  Resolver cased("", settings("[elements]\nall = \"snake_case\"\n"));
  EXPECT_EQ(cased.resolve(simple("text_label"), 0), class_named("TextLabel"));
  EXPECT_EQ(
      cased.resolve(simple("TextLabel"), 0),
      (std::unexpected(EmitError{"<TextLabel> was renamed by [elements] all; use <text_label>", std::nullopt, 0, 10})));
}

TEST(Resolve, AttributeNames) {
  Resolver resolver("", Config{});
  struct Case {
    std::string_view class_name;
    std::string_view attribute;
    std::expected<std::string, EmitError> expected;
  };
  // Attribute errors use the attribute's own length as len, with no extra byte: "Sise" gives 4. Up
  // to three suggestions are joined with commas and a final "or". A query with nothing near enough
  // gets no help.
  const Case cases[] = {
      {"TextButton", "Text", "Text"},
      // Inherited properties, then events of the class and its ancestors.
      {"TextButton", "Size", "Size"},
      {"TextButton", "Name", "Name"},
      {"TextButton", "Activated", "Activated"},
      {"TextButton", "ChildAdded", "ChildAdded"},
      // Suggestions: one, two and three candidates, and none.
      {"TextButton", "Sise",
       std::unexpected(EmitError{"TextButton has no property or event named Sise", "did you mean Size?", 9, 4})},
      {"TextButton", "Activate",
       std::unexpected(EmitError{"TextButton has no property or event named Activate",
                                 "did you mean Activated or SecondaryActivated?", 9, 8})},
      {"TextButton", "Tex",
       std::unexpected(EmitError{"TextButton has no property or event named Tex",
                                 "did you mean Text, RichText or TextSize?", 9, 3})},
      {"TextButton", "Zzzzqqq",
       std::unexpected(EmitError{"TextButton has no property or event named Zzzzqqq", std::nullopt, 9, 7})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attribute);
    EXPECT_EQ(resolver.resolve_attribute(c.class_name, c.attribute, 9), c.expected);
  }
}

TEST(Resolve, ConfiguredAttributeNames) {
  Resolver resolver("", settings("[properties]\nText = \"label\"\n"));
  // The alias resolves to the Roblox name, and the Roblox name is refused with no help.
  EXPECT_EQ(resolver.resolve_attribute("TextLabel", "label", 0), "Text");
  EXPECT_EQ(resolver.resolve_attribute("TextLabel", "Text", 5),
            (std::unexpected(EmitError{"Text was renamed by tovix.toml; use label", std::nullopt, 5, 4})));

  // The suggestions are for the member the written name stood for.
  Resolver cased("", settings("[properties]\nall = \"camelCase\"\n"));
  // The casing rule covers events as well as properties.
  EXPECT_EQ(cased.resolve_attribute("TextLabel", "textColor3", 0), "TextColor3");
  EXPECT_EQ(cased.resolve_attribute("TextLabel", "childAdded", 0), "ChildAdded");

  // A misspelling is reported as written; the help names the member as the
  // project writes it, as the quick fix does (its Roblox name is an error).
  Resolver snake("", settings("[properties]\nall = \"snake_case\"\n"));
  EXPECT_EQ(snake.resolve_attribute("TextLabel", "text_colr3", 7),
            (std::unexpected(
                EmitError{"TextLabel has no property or event named text_colr3", "did you mean text_color3?", 7, 10})));
  // A project-wide rename and a rename under [properties.TextLabel] both shape the help. TextSize
  // appears as FontSize among the suggestions for "Tex".
  Resolver renamed("", settings("[properties]\nBackgroundColor3 = \"Background\"\n[properties.TextLabel]\nTextSize = "
                                "\"FontSize\"\n"));
  EXPECT_EQ(renamed.resolve_attribute("TextLabel", "BackgroundColr3", 0),
            (std::unexpected(EmitError{"TextLabel has no property or event named BackgroundColr3",
                                       "did you mean Background?", 0, 15})));
  EXPECT_EQ(renamed.resolve_attribute("TextLabel", "Tex", 0),
            (std::unexpected(EmitError{"TextLabel has no property or event named Tex",
                                       "did you mean Text, RichText or FontSize?", 0, 3})));
}

// The help names the class as the project writes it: under an alias or a
// casing its Roblox name is itself an error.
TEST(Resolve, ElementHelpIsWrittenTheProjectsWay) {
  // Each case pairs a config with a misspelled tag and the help it must give. The empty config
  // falls back to Roblox names.
  const struct {
    const char* toml;
    const char* written;
    const char* help;
  } cases[] = {
      {"[elements]\nTextLabel = \"Label\"\n", "Txtlabel", "did you mean <Label>?"},
      {"[elements]\nall = \"snake_case\"\n", "text_lable", "did you mean <text_label>?"},
      {"[elements]\nall = \"camelCase\"\nFrame = \"Box\"\n", "Fram", "did you mean <Box>?"},
      {"", "Txtlabel", "did you mean <TextLabel>?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    Resolver resolver("", settings(c.toml));
    const auto resolved = resolver.resolve(simple(c.written), 0);
    ASSERT_FALSE(resolved.has_value());
    EXPECT_EQ(resolved.error().help, c.help);
  }
}

}  // namespace
