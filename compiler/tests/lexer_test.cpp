/*
 * Tests the lexer mostly as tables of source texts against expected token runs, with each token
 * rendered as its kind and its text. The helper `check` tokenizes a source, compares that
 * rendering and confirms the tokens tile the input with no gap or overlap. Other tests drive a
 * `Lexer` directly, setting its public `pos` cursor between calls. They also probe the brace scans
 * behind interpolation holes: the plain scan, the variant that gives up at markup, and the brace
 * notes a scan records. Error cases check both the message and the offset it reports.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tovix/lexer.h"

namespace tovix::lexer {
// GoogleTest finds `PrintTo` by argument-dependent lookup, so these overloads must live in the
// lexer's namespace; without them, failing comparisons of `LexError` or `BracePair` would print as
// raw bytes.
void PrintTo(const LexError& error, std::ostream* out) { *out << '"' << error.message << "\" at " << error.offset; }
void PrintTo(const BracePair& pair, std::ostream* out) { *out << pair.open << ".." << pair.close; }
}  // namespace tovix::lexer

namespace {

using tovix::lexer::find_matching_brace;
using tovix::lexer::Lexer;
using tovix::lexer::LexError;
using tovix::lexer::Token;
using tovix::lexer::TokenKind;
using tovix::lexer::tokenize;

// Tokens rendered as "Kind:text" so that a table row reads like the input.
std::string render(std::string_view source, const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    // The array is indexed by the kind's integer value, so its order must match the enum;
    // `TokenKindValuesAreFixed` pins those values so this lookup stays right.
    static constexpr std::string_view NAMES[] = {"Name",   "Number",  "String",    "Interp",
                                                 "Symbol", "Comment", "Whitespace"};
    // The space goes only between tokens, so "a<=b" renders as "Name:a Symbol:<= Name:b" with no
    // leading or trailing space.
    if (!out.empty()) out += ' ';
    out += NAMES[static_cast<int>(token.kind)];
    out += ':';
    out += token.text(source);
  }
  return out;
}

void check(std::string_view source, std::string_view expected) {
  // The trace stays active for every assertion below, so any failure names the source that caused
  // it.
  SCOPED_TRACE(testing::Message() << "source: " << source);
  auto tokens = tokenize(source);
  // ASSERT returns from `check` on a lex error, before `*tokens` would be read from a failed
  // result.
  ASSERT_TRUE(tokens.has_value()) << tokens.error().message << " at " << tokens.error().offset;
  EXPECT_EQ(render(source, *tokens), expected);
  // Every byte belongs to exactly one token.
  std::size_t at = 0;
  // Each token must start where the previous one ended and be non-empty. For "a<=b" the starts are
  // 0, 1, 3 and the ends are 1, 3, 4, leaving `at` at 4.
  for (const Token& token : *tokens) {
    EXPECT_EQ(token.start, at);
    EXPECT_GT(token.end, token.start);
    at = token.end;
  }
  // This catches trailing bytes that no token covered.
  EXPECT_EQ(at, source.size());
}

// Pins the enum values that `render` and any integer use of a kind rely on. It also checks that
// symbols count as significant and comments do not.
TEST(Lexer, TokenKindValuesAreFixed) {
  EXPECT_EQ(static_cast<int>(TokenKind::Name), 0);
  EXPECT_EQ(static_cast<int>(TokenKind::Number), 1);
  EXPECT_EQ(static_cast<int>(TokenKind::String), 2);
  EXPECT_EQ(static_cast<int>(TokenKind::InterpolatedString), 3);
  EXPECT_EQ(static_cast<int>(TokenKind::Symbol), 4);
  EXPECT_EQ(static_cast<int>(TokenKind::Comment), 5);
  EXPECT_EQ(static_cast<int>(TokenKind::Whitespace), 6);
  EXPECT_TRUE(tovix::lexer::is_significant(TokenKind::Symbol));
  EXPECT_FALSE(tovix::lexer::is_significant(TokenKind::Comment));
}

// Empty input is the end of text, not an error: `next_token` gives an empty optional, and
// `tokenize` succeeds with no tokens.
TEST(Lexer, EmptyText) {
  Lexer lexer("");
  EXPECT_FALSE(lexer.next_token().has_value());
  auto tokens = tokenize("");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_TRUE(tokens->empty());
}

TEST(Lexer, TokenBoundariesAndKinds) {
  struct Case {
    std::string_view source;
    std::string_view tokens;
  };
  // The rows show longest-match operators with one asymmetry: "<<" is one symbol but ">>" is two.
  // A symbol outside ASCII takes one whole character, and bytes in the range 0x80 to 0xBF that
  // follow it stay in the same token. A number takes letters after a radix prefix or an exponent
  // but not after plain digits ("1abc"). A "[" or "--[" that is not a full long-bracket opener
  // falls back to a symbol or a line comment. Braces in a hole only count outside strings,
  // comments and escapes.
  const Case cases[] = {
      // operators
      {"a<=b", "Name:a Symbol:<= Name:b"},
      {"x<<y", "Name:x Symbol:<< Name:y"},
      {"a//=b", "Name:a Symbol://= Name:b"},
      {"a>>b", "Name:a Symbol:> Symbol:> Name:b"},
      {"...=..=", "Symbol:... Symbol:= Symbol:..="},
      {"::->~===", "Symbol::: Symbol:-> Symbol:~= Symbol:=="},
      {"a-b-=c", "Name:a Symbol:- Name:b Symbol:-= Name:c"},
      {"x//y/=z", "Name:x Symbol:// Name:y Symbol:/= Name:z"},
      {"<", "Symbol:<"},
      {"..", "Symbol:.."},
      // one whole character
      {"\xC3\xA9", "Symbol:\xC3\xA9"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "Symbol:\xE2\x82\xAC Symbol:\xF0\x9F\x98\x80"},
      {"\v", "Symbol:\v"},
      {std::string_view("a\0b", 3), std::string_view("Name:a Symbol:\0 Name:b", 22)},
      {"\xFF\x80x", "Symbol:\xFF\x80 Name:x"},
      {"(\x80\x80<\xBFx", "Symbol:(\x80\x80 Symbol:<\xBF Name:x"},
      // whitespace: five bytes, not vertical tab
      {" \t\r\n\f x", "Whitespace: \t\r\n\f  Name:x"},
      // names are ASCII
      {"_a1 caf\xC3\xA9", "Name:_a1 Whitespace:  Name:caf Symbol:\xC3\xA9"},
      // numbers
      {"0xZZ", "Number:0xZZ"},
      {"0b1_0", "Number:0b1_0"},
      {".5", "Number:.5"},
      {"1..2", "Number:1..2"},
      {"1e+e", "Number:1e+e"},
      {"1E-5+2", "Number:1E-5 Symbol:+ Number:2"},
      {"1abc", "Number:1 Name:abc"},
      {"..5", "Symbol:.. Number:5"},
      {"0x", "Number:0x"},
      // strings
      {"'a\\'b'", "String:'a\\'b'"},
      {"\"a\\\"\"x", "String:\"a\\\"\" Name:x"},
      {"'a\\\nb'", "String:'a\\\nb'"},
      {"'a\\z  \n  b'", "String:'a\\z  \n  b'"},
      {"'a\\\xC3\xA9'", "String:'a\\\xC3\xA9'"},
      {"'a\rb'", "String:'a\rb'"},
      {"'\"'", "String:'\"'"},
      // long brackets
      {"[[a]]", "String:[[a]]"},
      {"[==[ a ]=] b ]==]", "String:[==[ a ]=] b ]==]"},
      {"[=[]]]=]", "String:[=[]]]=]"},
      {"[=x", "Symbol:[ Symbol:= Name:x"},
      {"[=", "Symbol:[ Symbol:="},
      {"t[1]", "Name:t Symbol:[ Number:1 Symbol:]"},
      // comments
      {"--[[ c ]] x", "Comment:--[[ c ]] Whitespace:  Name:x"},
      {"--[==[ ]] ]==]x", "Comment:--[==[ ]] ]==] Name:x"},
      {"--[ c", "Comment:--[ c"},
      {"-- c\nx", "Comment:-- c Whitespace:\n Name:x"},
      {"--", "Comment:--"},
      {"--[=", "Comment:--[="},
      // interpolated strings
      {"`a{b}c`", "Interp:`a{b}c`"},
      {"`x{`y{z}`}w`", "Interp:`x{`y{z}`}w`"},
      {"`a\\{b`", "Interp:`a\\{b`"},
      {"`a\\`b`", "Interp:`a\\`b`"},
      {"`{ {1} }`", "Interp:`{ {1} }`"},
      {"`{'}'}`", "Interp:`{'}'}`"},
      {"`{--}\n}`", "Interp:`{--}\n}`"},
      {"`a\nb`", "Interp:`a\nb`"},
      {"`{[[}]]}`x", "Interp:`{[[}]]}` Name:x"},
  };
  for (const Case& c : cases) check(c.source, c.tokens);
}

// An error reports where the construct that never closed begins, not where the input ran out. For
// "x = 'abc\n'" that is the quote at 4, since a newline ends a short string.
TEST(Lexer, ErrorsReportTheirOffset) {
  struct Case {
    std::string_view source;
    std::string_view message;
    std::size_t offset;
  };
  // With nesting, the innermost open construct is reported: "`a{b}c{ `d{e}" fails at 8, the inner
  // backtick. For "x --[[ c ]" the offset is 4, where the comment starts, but inside a hole "--[["
  // reports 6, the bracket itself.
  const Case cases[] = {
      {"x = 'abc\n'", "unterminated string", 4},
      {"x = \"abc", "unterminated string", 4},
      {"'abc\\", "unterminated string", 0},
      {"ab [==[ x ]=]", "unterminated long bracket", 3},
      {"[[ x ]", "unterminated long bracket", 0},
      {"x --[[ c ]", "unterminated long bracket", 4},
      {"  `abc", "unterminated interpolated string", 2},
      {"`abc\\", "unterminated interpolated string", 0},
      {"`a{b", "unterminated interpolation", 0},
      {"`a{b}c{ `d{e}", "unterminated interpolated string", 8},
      {"`a{ `d{e", "unterminated interpolation", 4},
      {"`a{ 'x }`", "unterminated string", 4},
      {"`a{ [[ }`", "unterminated long bracket", 4},
      {"`a{ --[[ }`", "unterminated long bracket", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source: " << c.source);
    auto tokens = tokenize(c.source);
    ASSERT_FALSE(tokens.has_value());
    EXPECT_EQ(tokens.error(), (LexError{std::string(c.message), c.offset}));
  }
}

// An unterminated long bracket comes back as a present optional holding an error, and it moves
// `pos` to the end of the text.
TEST(Lexer, LongBracketErrorMovesToTheEnd) {
  Lexer lexer("x [==[ never closed");
  // `pos` is a public field; setting it to 2 starts lexing at "[==[" without reading "x ".
  lexer.pos = 2;
  auto next = lexer.next_token();
  ASSERT_TRUE(next.has_value());
  ASSERT_FALSE(next->has_value());
  EXPECT_EQ(lexer.pos, lexer.text.size());
}

// A `Lexer` is an independent value: assigning `pos` skips bytes without lexing them, and a copy's
// cursor moves apart from the original's, so `lexer` stays at 6.
TEST(Lexer, CallersRepositionTheCursor) {
  std::string_view source = "a <b> c";
  Lexer lexer(source);
  ASSERT_EQ(**lexer.next_token(), (Token{0, 1, TokenKind::Name}));
  lexer.pos = 5;  // skip "<b>" without lexing it
  ASSERT_EQ(**lexer.next_token(), (Token{5, 6, TokenKind::Whitespace}));
  Lexer copy = lexer;
  ASSERT_EQ(**copy.next_token(), (Token{6, 7, TokenKind::Name}));
  EXPECT_EQ(lexer.pos, 6u);
  EXPECT_FALSE(copy.next_token().has_value());
}

// `peek_significant` skips whitespace and comments to give the first significant token, and it
// leaves `pos` where it was.
TEST(Lexer, PeekSignificant) {
  Lexer lexer("  -- c\n --[[x]] x y");
  auto token = lexer.peek_significant();
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->text(lexer.text), "x");
  EXPECT_EQ(token->kind, TokenKind::Name);
  EXPECT_EQ(lexer.pos, 0u);

  // An empty result covers two cases: a lex error on the way, and text that ends before any
  // significant token.
  EXPECT_FALSE(Lexer("  'abc").peek_significant().has_value());
  EXPECT_FALSE(Lexer("  -- only a comment").peek_significant().has_value());
}

// `find_matching_brace` takes the offset of a `{` and gives the offset of its `}`, ignoring braces
// in strings, comments, long brackets and interpolated strings. For example, "{ '}' --}\n [[}]]
// `{}}` }" gives 23.
TEST(Lexer, FindMatchingBrace) {
  struct Case {
    std::string_view source;
    std::size_t open;
    std::size_t close;
  };
  const Case cases[] = {
      {"{ \"}\" }", 0, 6},
      {"x{a{b}c}", 1, 7},
      {"{ '}' --}\n [[}]] `{}}` }", 0, 23},
      {"{ f(`a{ {} }`) }", 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source: " << c.source);
    auto close = find_matching_brace(c.source, c.open);
    ASSERT_TRUE(close.has_value()) << close.error().message;
    EXPECT_EQ(*close, c.close);
  }
  // An unclosed brace reports the open offset given, even when that offset is past the text (5,
  // SIZE_MAX); an unclosed string inside it reports the string's own start.
  EXPECT_EQ(find_matching_brace("ab{ {}", 2).error(), (LexError{"unterminated interpolation", 2}));
  EXPECT_EQ(find_matching_brace("{ 'a }", 0).error(), (LexError{"unterminated string", 2}));
  EXPECT_EQ(find_matching_brace("{", 5).error(), (LexError{"unterminated interpolation", 5}));
  EXPECT_EQ(find_matching_brace("{}", SIZE_MAX).error(), (LexError{"unterminated interpolation", SIZE_MAX}));
}

// The holes of an interpolated string token, each as the text between its
// braces; a nested string's holes stay inside the hole that holds it.
TEST(Lexer, InterpolationHoles) {
  struct Case {
    std::string_view source;  // one significant token, first
    std::vector<std::string_view> holes;
  };
  const Case cases[] = {
      {"`Clicks: {count()}`", {"count()"}},
      {"`{a} and {b}`", {"a", "b"}},
      {"`a {`b {x}`} c`", {"`b {x}`"}},
      {"`{ {1} } {'}'}`", {" {1} ", "'}'"}},
      {"`\\{not} {yes}`", {"yes"}},
      {"`\\`{x}`", {"x"}},
      {"`no holes`", {}},
      {"`{}`", {""}},
      {"'{a}'", {}},
  };
  // `interpolation_holes` gets the first token only, and each hole's start and end bound the text
  // between one pair of braces.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source: " << c.source);
    const auto tokens = tokenize(c.source);
    ASSERT_TRUE(tokens.has_value());
    std::vector<std::string_view> got;
    for (const auto& hole : tovix::lexer::interpolation_holes(c.source, tokens->front()))
      got.push_back(c.source.substr(hole.start, hole.end - hole.start));
    EXPECT_EQ(got, c.holes);
  }
}

// The scan starts just inside the `{` at 0 and stops just past the `}` that brings its depth back
// to zero, so `pos` is 3 and the second `}` is left unread.
TEST(Lexer, ScanBalancedBracesLeavesPosAfterTheBrace) {
  Lexer lexer("{a}} rest");
  lexer.pos = 1;
  ASSERT_TRUE(lexer.scan_balanced_braces(0).has_value());
  EXPECT_EQ(lexer.pos, 3u);
}

// The brace scan for callers that walk tokens where the two could differ:
// it gives up at a `<` outside interpolated strings and at a comment right
// after `e` or `E`; elsewhere it is the plain brace scan. `marker` holds one
// `^` under where `pos` ends (closed, given up) or the error's offset.
TEST(Lexer, ScanBalancedBracesUnlessMarkup) {
  struct Case {
    std::string_view source;  // a `{` at offset 0, scanned from offset 1
    std::string_view marker;
    std::string_view outcome;  // "closed", "gave up" or the error message
  };
  const Case cases[] = {
      {"{ a.b(1) } x", "          ^", "closed"},
      {"{ '<' \"<\" }", "           ^", "closed"},
      {"{ --<\n }", "        ^", "closed"},
      {"{ [[<]] --[=[<]=] }", "                   ^", "closed"},
      {"{ `{<A/>}` }", "            ^", "closed"},
      {"{ 1 --c\n }", "          ^", "closed"},
      {"{ a < b }", "    ^", "gave up"},
      {"{ {x}, <A/> }", "       ^", "gave up"},
      {"{ a << b }", "    ^", "gave up"},
      {"{ 1e--x\n }", "    ^", "gave up"},
      {"{ 1E--x\n }", "    ^", "gave up"},
      {"{ a < 'x", "    ^", "gave up"},
      {"{ 'x <A/> }", "  ^", "unterminated string"},
      {"{ [[ <A/> }", "  ^", "unterminated long bracket"},
      {"{ `<A/> }", "  ^", "unterminated interpolated string"},
      {"{ a", "^", "unterminated interpolation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source: " << c.source);
    Lexer lexer(c.source);
    lexer.pos = 1;
    // The result is an error, or a bool that is true for "closed" and false for "gave up". In both
    // non-error cases `pos` shows where the scan stopped: past the closing brace, or at the `<` or
    // comment that made it give up.
    auto scanned = lexer.scan_balanced_braces_unless_markup(0);
    // The caret's column in `marker` is the offset expected for `pos` or for the error. In "{ a <
    // b }" that is 4, the `<`.
    const std::size_t at = c.marker.find('^');
    if (!scanned) {
      EXPECT_EQ(scanned.error(), (LexError{std::string(c.outcome), at}));
      continue;
    }
    EXPECT_EQ(*scanned ? "closed" : "gave up", c.outcome);
    EXPECT_EQ(lexer.pos, at);
  }
}

// Even with `<` inside a hole of a backtick string, a markup-aware scan that closes ends exactly
// where the plain scan does.
TEST(Lexer, ScanBalancedBracesUnlessMarkupIsThePlainScanWhenItCloses) {
  for (std::string_view source : {"{ \"}\" }", "{a{b}c}", "{ '}' --}\n [[}]] `{}}` }", "{ f(`a{ <A/> }`) }"}) {
    SCOPED_TRACE(testing::Message() << "source: " << source);
    Lexer plain(source);
    plain.pos = 1;
    ASSERT_TRUE(plain.scan_balanced_braces(0).has_value());
    Lexer unless(source);
    unless.pos = 1;
    auto scanned = unless.scan_balanced_braces_unless_markup(0);
    ASSERT_TRUE(scanned.has_value());
    EXPECT_TRUE(*scanned);
    EXPECT_EQ(unless.pos, plain.pos);
  }
}

// A brace scan notes every `{` it reads, in braces and in the holes of
// interpolated strings but not in strings or comments, with the `}` that
// closes it; a scan from just after any of them ends there, or fails where
// the note says it is not closed.
TEST(Lexer, ScanBalancedBracesNotesTheBracesItReads) {
  using tovix::lexer::BracePair;
  // `NOT_CLOSED` marks a noted `{` whose `}` the scan never reached.
  constexpr std::size_t OPEN = BracePair::NOT_CLOSED;
  struct Case {
    std::string_view source;  // a `{` at offset 0, scanned from offset 1
    bool closed;
    std::vector<BracePair> notes;
  };
  // Notes come in order of their `{`, including braces in holes such as {8, 10}, and leave out the
  // `{` being scanned. In the third row the scan fails at the string, yet both pairs closed before
  // that point are still noted.
  const Case cases[] = {
      {"{ {a} `x{y}` '{' [[{]] --{\n }", true, {{2, 4}, {8, 10}}},
      {"{ {a} { {b} `{", false, {{2, 4}, {6, OPEN}, {8, 10}, {13, OPEN}}},
      {"{ {{}} 'x", false, {{2, 5}, {3, 4}}},
      {"{}", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "source: " << c.source);
    Lexer lexer(c.source);
    lexer.pos = 1;
    std::vector<BracePair> notes;
    EXPECT_EQ(lexer.scan_balanced_braces(0, notes).has_value(), c.closed);
    EXPECT_EQ(notes, c.notes);
    // Each note is checked against `find_matching_brace`, so a note's close agrees with a fresh
    // scan from that brace.
    for (const BracePair& note : notes) {
      const auto close = find_matching_brace(c.source, note.open);
      EXPECT_EQ(close ? *close : OPEN, note.close) << "from " << note.open;
    }
  }
}

// Deep nesting must not cost a stack frame per level. With three levels, `open` is "`{`{`{", six
// bytes long, and the error falls at 4, the innermost backtick; the same rule gives `open.size() -
// 2` here.
TEST(Lexer, DeepNestingDoesNotExhaustTheStack) {
  // A hundred thousand nested interpolated strings, closed and unclosed.
  std::string open, close;
  for (int i = 0; i < 100000; ++i) {
    open += "`{";
    close += "}`";
  }
  auto whole = tokenize(open + close);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->size(), 1u);
  auto unclosed = tokenize(open);
  ASSERT_FALSE(unclosed.has_value());
  EXPECT_EQ(unclosed.error(), (LexError{"unterminated interpolation", open.size() - 2}));
}

}  // namespace
