/*
 * Tests the JSON-RPC framing reader, the body parser, the serializer and writer, message
 * classification and the message builders. `io::StringInput` feeds the reader in chunks of a given
 * size (1, 3, 7 or `SIZE_MAX`), so every result must be the same however the bytes are split.
 * `Reader::read` returns an expected optional JSON value: an error, an empty optional at end of
 * input, or a body. After an error, `refused()` describes the body that was turned away. A second
 * constructor argument limits the body size the reader accepts, and document texts inside
 * `didOpen`/`didChange` bodies are counted and decoded on their own.
 */
#include "core/jsonrpc.h"

#include <gtest/gtest.h>

#include <vector>

#define TOVIX_ALLOCATION_PEAK_READ_ONLY
#include "../../compiler/tests/allocation_peak.h"

namespace tovix_lsp::jsonrpc {
namespace {

using json = nlohmann::json;

// One framing case; errors are matched by message prefix because parser messages carry details
// after it.
struct ReadCase {
  const char* name;
  std::string input;
  // Expected: the body's compact JSON, "none" for end of input, or
  // "error:<message prefix>".
  std::string expected;
};

// Collapses the reader's three outcomes into one comparable string: an error message, "none" for
// clean end of input, or the body's compact dump.
std::string read_one(const std::string& input, std::size_t chunk) {
  io::StringInput in(input, chunk);
  Reader reader(in);
  auto got = reader.read();
  if (!got) return "error:" + got.error().message;
  if (!*got) return "none";
  return (*got)->dump();
}

// The header name is matched case-insensitively and trimmed, and a leading plus sign is accepted.
// Anything else non-numeric, empty or overflowing leaves no length. The last `Content-Length` line
// wins, so "valid then invalid" fails and the reverse succeeds. An empty first line ends the
// header before any length is seen. Input that ends before the body starts is end of input, but
// input that ends inside the body is an error. A length too large for the reader's buffer fails
// with a message distinct from the size-limit refusal.
TEST(Reader, Framing) {
  const std::string NO_LENGTH = "error:message header carried no Content-Length";
  const ReadCase cases[] = {
      {"plain", "Content-Length: 2\r\n\r\n{}", "{}"},
      {"lower case name", "content-length: 2\r\n\r\n{}", "{}"},
      {"upper case name", "CONTENT-LENGTH: 2\r\n\r\n{}", "{}"},
      {"blanks around the name", "  Content-Length  :  2  \r\n\r\n{}", "{}"},
      {"plus sign", "Content-Length: +2\r\n\r\n{}", "{}"},
      {"minus sign", "Content-Length: -2\r\n\r\n{}", NO_LENGTH},
      {"lone plus", "Content-Length: +\r\n\r\n{}", NO_LENGTH},
      {"letter after digits", "Content-Length: 2x\r\n\r\n{}", NO_LENGTH},
      {"empty value", "Content-Length:\r\n\r\n{}", NO_LENGTH},
      {"overflow", "Content-Length: 99999999999999999999999\r\n\r\n{}", NO_LENGTH},
      {"valid then invalid", "Content-Length: 2\r\nContent-Length: x\r\n\r\n{}", NO_LENGTH},
      {"invalid then valid", "Content-Length: x\r\nContent-Length: 2\r\n\r\n{}", "{}"},
      {"other headers skipped",
       "Content-Type: application/vscode-jsonrpc\r\nno colon here\r\nContent-Length: 2\r\n\r\n{}", "{}"},
      {"bare LF", "Content-Length: 2\n\n{}", "{}"},
      {"CR CR LF", "Content-Length: 2\r\r\n\r\n{}", "{}"},
      {"empty first line", "\r\nContent-Length: 2\r\n\r\n{}", NO_LENGTH},
      {"zero length is not JSON", "Content-Length: 0\r\n\r\n",
       "error:message is not JSON: [json.exception.parse_error"},
      {"trailing whitespace", "Content-Length: 5\r\n\r\n{} \n\t", "{}"},
      {"trailing garbage", "Content-Length: 3\r\n\r\n{}x", "error:message is not JSON: [json.exception.parse_error"},
      {"end of input at start", "", "none"},
      {"end of input after header lines", "Content-Length: 2\r\n", "none"},
      {"end of input in body", "Content-Length: 10\r\n\r\n{}", "error:the input ended inside a message body"},
      {"header not UTF-8", "Content-Length: 2\xff\r\n\r\n{}", "error:stream did not contain valid UTF-8"},
      {"too large to accept", "Content-Length: 99999999999\r\n\r\n{}", "error:message header announced"},
      {"no-break space trimmed",
       "Content-Length:\xc2\xa0"
       "2\r\n\r\n{}",
       "{}"},
  };
  // Chunks of 1 and 3 bytes split header names, values and line ends across reads, and `SIZE_MAX`
  // delivers everything at once.
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, SIZE_MAX}) {
      SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk));
      std::string got = read_one(c.input, chunk);
      if (c.expected.starts_with("error:"))
        EXPECT_TRUE(got.starts_with(c.expected)) << got;
      else
        EXPECT_EQ(got, c.expected);
    }
  }
}

// A body over 20000 bytes read in 5000-byte chunks ends partway through a chunk that already holds
// the next header. The reader must carry those leftover bytes into the second read. The third read
// is an engaged result holding no message, meaning end of input.
TEST(Reader, ConsecutiveMessagesShareTheBuffer) {
  std::string big(20000, 'a');
  std::string body = json{{"k", big}}.dump();
  std::string input =
      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "Content-Length: 7\r\n\r\n[1,2,3]";
  io::StringInput in(input, 5000);
  Reader reader(in);
  auto first = reader.read();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((**first).at("k").get<std::string>().size(), big.size());
  auto second = reader.read();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->dump(), "[1,2,3]");
  auto third = reader.read();
  ASSERT_TRUE(third);
  EXPECT_FALSE(*third);
}

// A body that cannot be taken leaves the stream in step: the next message
// is read as usual. Framing errors end it.
TEST(Reader, RefusedBodiesAreSkippedInStep) {
  // Six bad bodies: unclosed, empty, trailing bytes, a number out of range, invalid UTF-8 inside a
  // string, and nesting 100000 levels deep. Each gives `InvalidJson` without losing its place, so
  // the `{}` after them is read. The malformed header that follows gives `InvalidData` instead.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string bodies[] = {"{",       "",         "{}x",
                                "[1e400]", "\"\xff\"", "{\"id\":1,\"method\":\"m\",\"params\":" + deep + "}"};
  std::string input;
  for (const std::string& body : bodies) input += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  input += "Content-Length: 2\r\n\r\n{}Content-Length: x\r\n\r\n{}";
  io::StringInput in(input, 7);
  Reader reader(in);
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 40));
    auto got = reader.read();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, io::Error::Kind::InvalidJson);
  }
  auto good = reader.read();
  ASSERT_TRUE(good && *good);
  EXPECT_EQ((*good)->dump(), "{}");
  auto bad_header = reader.read();
  ASSERT_FALSE(bad_header);
  EXPECT_EQ(bad_header.error().kind, io::Error::Kind::InvalidData);
}

// A body longer than the reader takes is read past unparsed, in step; a
// request among them is owed -32600 with its id, and a response is told
// with its id.
TEST(Reader, BodiesTooLongToTakeAreRefusedInStep) {
  // With a limit of 200, every 300-byte-padded body is refused unparsed. The reader still scans
  // its top-level members for `method` and `id`. A string method with an id is owed -32600 with
  // that id, even when the id is a string holding ",}" or comes after an escaped quote. An id that
  // is no plain value gives a null id, and an `id` nested under `params` is ignored. A body with
  // an id but no string method counts as a response.
  const std::string padding(300, 'a');
  struct Case {
    const char* what;
    std::string body;
    bool owed;
    json id;
    bool response = false;
  } cases[] = {
      {"id first", R"({"jsonrpc":"2.0","id":7,"method":"m","params":")" + padding + R"("})", true, 7},
      {"id last, after a long string", R"({"method":"m","params":{"t":")" + padding + R"(,\"}"},"id":"a,}"})", true,
       "a,}"},
      {"id between blanks", R"({ "method" : "m" , "params" : ")" + padding + R"(" , "id" : -3 })", true, -3},
      {"an id that is no plain value", R"({"method":"m","id":{"a":1},"params":")" + padding + R"("})", true, nullptr},
      {"a member named like id deeper down", R"({"method":"m","params":{"id":1,"x":")" + padding + R"("}})", false,
       nullptr},
      {"a method that is no string", R"({"method":1,"id":2,"params":")" + padding + R"("})", false, 2, true},
      {"a notification", R"({"method":"m","params":")" + padding + R"("})", false, nullptr},
      {"a response", R"({"id":3,"result":")" + padding + R"("})", false, 3, true},
      {"a response to be read past", R"({"result":")" + padding + R"(","id":"x"})", false, "x", true},
      {"an array", "[" + padding + "]", false, nullptr},
      {"not JSON at all", padding, false, nullptr},
  };
  std::string input;
  for (const Case& c : cases) input += "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body;
  input += "Content-Length: 2\r\n\r\n{}";
  // Each chunk size replays the whole sequence with a fresh reader, so the id scan must work when
  // members straddle chunk boundaries.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
    io::StringInput in(input, chunk);
    Reader reader(in, 200);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " chunk " + std::to_string(chunk));
      auto got = reader.read();
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, io::Error::Kind::InvalidJson);
      const Refused& refused = reader.refused();
      EXPECT_EQ(refused.message,
                "message of " + std::to_string(c.body.size()) + " bytes is more than the 200 this server takes");
      EXPECT_EQ(refused.owed_answer, c.owed);
      EXPECT_EQ(refused.response, c.response);
      if (c.owed) {
        EXPECT_EQ(refused.code, INVALID_REQUEST);
      }
      // The id is compared only where the refusal reports one: an owed request or a response.
      if (c.owed || c.response) {
        EXPECT_EQ(refused.id, c.id);
      }
    }
    // The `{}` after every refused body shows that each was skipped by exactly its declared
    // length.
    auto next = reader.read();
    ASSERT_TRUE(next && *next);
    EXPECT_EQ((*next)->dump(), "{}");
  }
  // The limit itself is taken.
  const std::string at_limit = "[\"" + std::string(196, 'b') + "\"]";
  io::StringInput in("Content-Length: 200\r\n\r\n" + at_limit, SIZE_MAX);
  Reader reader(in, 200);
  auto got = reader.read();
  ASSERT_TRUE(got && *got);
  EXPECT_EQ((**got)[0].get<std::string>().size(), 196u);
}

// Of a didOpen too long to take, the document it opens and the size of its
// text as the file holds it: escapes count as the bytes they stand for. Of
// a didChange, the size of its edits' texts together.
TEST(Reader, ABodyTooLongToTakeNamesItsDocumentAndItsTextSize) {
  const std::string padding(300, 'a');
  struct Case {
    const char* what;
    std::string body;
    std::string method;
    std::string uri;
    std::optional<std::size_t> text_length;
  } cases[] = {
      {"plain text",
       R"({"method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.tovix","text":")" + padding +
           R"("}}})",
       "textDocument/didOpen", "file:///a.tovix", 300},
      {"escapes, the URI last",
       R"({"params":{"textDocument":{"version":1,"text":")" + padding +
           R"(\n\"\\\u00e9\u20ac\ud83d\ude00é","languageId":"tovix","uri":"file:///b%20c.tovix"}},"method":"textDocument/didOpen"})",
       "textDocument/didOpen", "file:///b%20c.tovix", 300 + 3 + 2 + 3 + 4 + 2},
      {"an escaped URI",
       R"({"method":"m","params":{"textDocument":{"uri":"file:///\u00e9.tovix","text":")" + padding + R"("}}})", "m",
       "file:///é.tovix", 300},
      {"a text elsewhere", R"({"method":"m","params":{"text":")" + padding + R"(","textDocument":{"uri":"u"}}})", "m",
       "u", std::nullopt},
      {"a URI that is no string", R"({"method":"m","params":{"textDocument":{"uri":5,"text":")" + padding + R"("}}})",
       "m", "", 300},
      {"a didChange",
       R"({"method":"textDocument/didChange","params":{"textDocument":{"uri":"u","version":2},)"
       R"("contentChanges":[{"text":")" +
           padding + R"(é"},{"range":{},"text":"abc"}]}})",
       "textDocument/didChange", "u", 300 + 2 + 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One-byte chunks make the refusal scan see every escape split across reads.
    for (std::size_t chunk : {std::size_t{1}, SIZE_MAX}) {
      io::StringInput in("Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body, chunk);
      Reader reader(in, 200);
      ASSERT_FALSE(reader.read());
      const Refused& refused = reader.refused();
      EXPECT_EQ(refused.length, c.body.size());
      EXPECT_EQ(refused.method, c.method);
      EXPECT_EQ(refused.uri, c.uri);
      EXPECT_EQ(refused.text_length, c.text_length);
    }
  }
}

// Frames a body with only a `Content-Length` header, as the reader expects.
std::string framed(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A didOpen of `text` (JSON string contents, as sent), and a didChange
// with one change of it between two others.
std::string did_open_of(const std::string& text) {
  return R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///a.tovix",)"
         R"("languageId":"tovix","version":1,"text":")" +
         text + R"("}}})";
}
// The document text is the middle of three changes, after a one-byte "x" and before an empty text.
// That "x" is why a refused `didChange` reports one byte more than the text alone.
std::string did_change_of(const std::string& text) {
  return R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"contentChanges":[{"range":)"
         R"({"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"text":"x"},{"text":")" +
         text + R"("},{"text":""}],"textDocument":{"uri":"file:///a.tovix","version":2}}})";
}

// Each body read as it arrives, its document texts decoded apart, gives
// the value that parsing it whole gives: texts of every escape, character
// width and unpaired surrogate, texts among other strings, in unusual
// places, or repeated.
TEST(Reader, DocumentTextsAreReadAsTheWholeBodyParses) {
  // Every body is parsed whole by `parse_body` for the expected value, then read through the
  // reader at four chunk sizes. The reader's separate handling of document texts must give an
  // identical value. That includes unpaired surrogates, escaped backslashes before `u`, long runs
  // that cross chunks, and bodies where `text` is not a string, is nested elsewhere or is spelled
  // with escapes.
  const std::vector<std::string> texts = {
      "local x = 1\\n",
      "",
      R"(\"\\\/\b\f\n\r\t\u0000\u0001\u001f\u007f\u00e9\u20ac\uFFFF\ud83d\ude00\uD83D\uDE00)",
      "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf "
      "é€😀",
      R"(a\ud800b)",
      R"(\udc00)",
      R"(x\ud83d)",
      R"(\ud800\u0041)",
      R"(\ud800\ud800)",
      R"(\udc00\ud800)",
      R"(\ud800\ud83d\ude00)",
      R"(\ud800\n\ud800\\\ud800/)",
      "\\ud800é",
      R"(\\ud800)",
      std::string(20000, 'a') + "\\u0001é" + std::string(20000, 'b'),
  };
  std::vector<std::string> bodies;
  for (const std::string& text : texts) {
    bodies.push_back(did_open_of(text));
    bodies.push_back(did_change_of(text));
  }
  const std::vector<std::string> others = {
      // Members in another order, strings before and among the texts.
      R"({"params":{"a":["x",{"y":"z"},["w"]],"textDocument":{"text":"q\u00e9","uri":"u"}},"method":"m"})",
      R"({"params":{"contentChanges":[{"text":"a\n"},"s",{"text":"b\t","range":"r"},{"x":"t"},{"text":"c"}]}})",
      // Not texts: of no string, elsewhere, under an escaped name.
      R"({"params":{"textDocument":{"text":5,"uri":"u"},"contentChanges":[{"text":null}]}})",
      R"({"params":{"textDocument":{"text":{"text":"x\n"}},"contentChanges":{"text":"y\n"}}})",
      R"({"params":{"textDocument":["text","x"],"text":"y","contentChanges":[[{"text":"z"}]]}})",
      R"({"params":{"textDocument":{"te\u0078t":"a\n"},"contentChanges":[{"t\u0065xt":"b\n"}]}})",
      R"({"par\u0061ms":{"textDocument":{"text":"a\n"}}})",
      R"({"params":{"textDocument":{"text\\":"a\n"}}})",
      // Repeated: the last of each name holds.
      R"({"params":{"textDocument":{"text":"a\n","text":"b\n"}}})",
      R"({"params":{"textDocument":{"text":"a\n"}},"params":{"textDocument":{"uri":"u"}}})",
      R"({"params":{"textDocument":{"text":"a\n"}},"par\u0061ms":{"textDocument":{"text":"b"}}})",
      R"({"params":{"contentChanges":[{"text":"a"}],"contentChanges":[{"range":1},{"text":"b"}]}})",
      // Deep, but not too deep, before the text.
      R"({"params":{"x":)" + std::string(500, '[') + R"("s")" + std::string(500, ']') +
          R"(,"textDocument":{"text":"t\u00e9"}}})",
      R"("top")",
      "[]",
  };
  // The extra bodies shuffle member order and repeat member names, where the last occurrence must
  // hold just as the full parser decides. Non-object top levels are included as well.
  bodies.insert(bodies.end(), others.begin(), others.end());
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body.substr(0, 160));
    std::string whole = body;
    const auto expected = parse_body(whole);
    ASSERT_TRUE(expected) << expected.error().message;
    // The `{}` framed after each body checks that the reader stays in step after a body whose text
    // it decoded separately.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, SIZE_MAX}) {
      SCOPED_TRACE(chunk);
      io::StringInput in(framed(body) + framed("{}"), chunk);
      Reader reader(in);
      auto got = reader.read();
      ASSERT_TRUE(got && *got) << (got ? "" : got.error().message);
      EXPECT_EQ(**got, *expected);
      auto next = reader.read();
      ASSERT_TRUE(next && *next);
      EXPECT_EQ(**next, json::object());
    }
  }
}

// A document text that is no JSON string is answered as a body that is not
// JSON, with its place in the body, and the next message is read.
TEST(Reader, ADocumentTextThatIsNoStringIsNotJson) {
  const std::string CONTROL = "a control character that is not escaped";
  const std::string UTF8 = "ill-formed UTF-8";
  const std::string ESCAPE = "a backslash before a character that has no escape";
  const std::string HEX = "\\u is not followed by four hex digits";
  struct Case {
    std::string text;
    std::size_t at;  // of the byte that is wrong, in the text
    std::string why;
  } cases[] = {
      {"ab\x01", 2, CONTROL},
      {"\n", 0, CONTROL},
      {"\xff", 0, UTF8},
      {"\x80", 0, UTF8},
      {"\xc0\x80", 0, UTF8},
      {"\xc3(", 1, UTF8},
      {"\xe0\x80\x80", 1, UTF8},
      {"\xed\xa0\x80", 1, UTF8},
      {"\xf0\x80\x80\x80", 1, UTF8},
      {"\xf4\x90\x80\x80", 1, UTF8},
      {"\xf5\x80\x80\x80", 0, UTF8},
      {"é\xe2\x82", 4, UTF8},
      {"\\x", 1, ESCAPE},
      {"\\u12G4", 4, HEX},
      {"\\ud83d\\ude0", 11, HEX},
  };
  for (const Case& c : cases) {
    for (const bool open : {true, false}) {
      const std::string body = open ? did_open_of(c.text) : did_change_of(c.text);
      SCOPED_TRACE(body);
      std::string whole = body;
      const auto parsed = parse_body(whole);
      ASSERT_FALSE(parsed);
      // The offset of the text within the body plus the fault's offset inside the text gives the
      // expected byte.
      const std::size_t at = body.find(c.text) + c.at;
      for (std::size_t chunk : {std::size_t{1}, SIZE_MAX}) {
        io::StringInput in(framed(body) + framed("{}"), chunk);
        Reader reader(in);
        auto got = reader.read();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, io::Error::Kind::InvalidJson);
        EXPECT_EQ(reader.refused().message,
                  "message is not JSON: the text of a document is not a JSON string at byte " + std::to_string(at) +
                      ": " + c.why);
        EXPECT_TRUE(reader.refused().owed_answer);
        EXPECT_EQ(reader.refused().code, parsed.error().code);
        EXPECT_EQ(reader.refused().id, parsed.error().id);
        auto next = reader.read();
        ASSERT_TRUE(next && *next);
      }
    }
  }
}

// The limit counts a document text at its own size, however it is escaped:
// a text of control characters (six bytes each) or of emoji (twelve bytes
// for four) within it is taken, one byte more is refused with its size, and
// a body as long that is no document is refused for its length.
TEST(Reader, ADocumentTextCountsAtItsOwnSizeHoweverItIsEscaped) {
  // `rest` is the size of a body with an empty text, and `fit` is the most decoded characters that
  // still fit within 400 bytes. A body of `fit` control escapes is sent at six bytes per character
  // and so runs far past 400 bytes, yet it is taken because its text is counted at its decoded
  // size. With `fit + 1` characters, the refusal reports the full sent length and the decoded text
  // size.
  constexpr std::size_t LIMIT = 400;
  struct Escaping {
    const char* what;
    std::string sent;       // one character, as sent
    std::string character;  // as the text holds it
  } escapings[] = {
      {"none", "a", "a"},
      {"control characters", "\\u0001", "\x01"},
      {"emoji", "\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
  };
  for (const Escaping& e : escapings) {
    for (const bool open : {true, false}) {
      SCOPED_TRACE(std::string(e.what) + (open ? " didOpen" : " didChange"));
      const auto body_of = [&](std::size_t n) {
        std::string sent;
        for (std::size_t i = 0; i < n; ++i) sent += e.sent;
        return open ? did_open_of(sent) : did_change_of(sent);
      };
      // What the body holds besides the text, and the most characters that
      // fit beside it.
      const std::size_t rest = body_of(0).size();
      // For emoji, each 12-byte escape pair decodes to 4 bytes, so `fit` is the remaining room
      // divided by 4.
      const std::size_t fit = (LIMIT - rest) / e.character.size();
      for (const std::size_t n : {fit, fit + 1}) {
        SCOPED_TRACE(n);
        const std::string body = body_of(n);
        io::StringInput in(framed(body), 7);
        Reader reader(in, LIMIT);
        auto got = reader.read();
        if (n == fit) {
          ASSERT_TRUE(got && *got) << (got ? "" : got.error().message);
          const json& params = (**got)["params"];
          const json& text = open ? params["textDocument"]["text"] : params["contentChanges"][1]["text"];
          EXPECT_EQ(text.get<std::string>().size(), n * e.character.size());
        } else {
          ASSERT_FALSE(got);
          EXPECT_EQ(reader.refused().message, "message of " + std::to_string(body.size()) + " bytes is more than the " +
                                                  std::to_string(LIMIT) + " this server takes");
          EXPECT_EQ(reader.refused().uri, "file:///a.tovix");
          // The `didChange` case adds one byte for the "x" of its first change.
          EXPECT_EQ(reader.refused().text_length, n * e.character.size() + (open ? 0 : 1));
        }
      }
    }
  }
  // The same bytes under a name that is no document's text count as sent.
  const std::string sent = [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s += "\\u0001";
    return s;
  }();
  io::StringInput in(framed(R"({"method":"m","params":{"text":")" + sent + R"("}})"), SIZE_MAX);
  Reader reader(in, LIMIT);
  EXPECT_FALSE(reader.read());
  EXPECT_EQ(reader.refused().text_length, std::nullopt);
}

// Reading a document holds about its text, not its message: the text of
// control characters is sent in six times its size.
TEST(Reader, ReadingADocumentHoldsItsTextNotItsMessage) {
  // The heap counter is unavailable under sanitizers, so the test is skipped there.
  if (!tovix_testing::counted()) GTEST_SKIP() << "the heap is not counted under a sanitizer";
  const std::size_t size = std::size_t{1} << 20;
  struct Case {
    const char* what;
    std::string sent;  // one character
    std::size_t width;
  } cases[] = {{"control characters", "\\u0001", 1}, {"emoji", "\\ud83d\\ude00", 4}, {"none", "a", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sent;
    // `width` is the decoded byte size of one character, so the loop stops when the decoded text
    // reaches 1 MiB. For control escapes the message itself is about 6 MiB.
    for (std::size_t n = 0; n < size; n += c.width) sent += c.sent;
    io::StringInput in(framed(did_open_of(sent)), SIZE_MAX);
    // The builder string is released before measuring, so the baseline holds only the framed
    // input.
    sent = std::string();
    Reader reader(in);
    const std::size_t before = tovix_testing::heap_now.load();
    tovix_testing::reset_peak();
    std::size_t peak = 0;
    {
      auto got = reader.read();
      ASSERT_TRUE(got && *got);
      peak = tovix_testing::peak_since(before);
    }
    // The peak must stay under 1.25 times the text's decoded size, which rules out buffering the
    // whole escaped message.
    EXPECT_LT(peak, size + size / 4);
  }
}

// A syntax or range error is owed -32700 with a null id, even when the body shows an id. Nesting
// past 512 levels in a request is owed -32600 with the id found before or after the deep part.
// Deep responses, notifications and bare arrays are owed nothing. Bad syntax after deep nesting
// reports the syntax error.
TEST(ParseBody, WhatARefusedBodyIsOwed) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string NOT_JSON = "message is not JSON: [json.exception.";
  const std::string TOO_DEEP = "message is nested more than 512 levels deep";
  struct Case {
    const char* what;
    std::string body;
    std::string message;  // a prefix
    bool owed;
    std::int64_t code;
    json id;
  } cases[] = {
      {"bad syntax", "{Content-Length", NOT_JSON, true, -32700, nullptr},
      {"empty", "", NOT_JSON, true, -32700, nullptr},
      {"trailing bytes", "{} {}", NOT_JSON, true, -32700, nullptr},
      {"number out of range", R"({"id":1e400,"method":"m"})", NOT_JSON + "out_of_range.406", true, -32700, nullptr},
      {"invalid UTF-8", "{\"id\":\"\xc3\",\"method\":\"m\"}", NOT_JSON, true, -32700, nullptr},
      {"deep request id", R"({"id":)" + deep + R"(,"method":"m"})", TOO_DEEP, true, -32600, nullptr},
      {"deep params, id before", R"({"id":7,"method":"m","params":)" + deep + "}", TOO_DEEP, true, -32600, 7},
      {"deep params, id after", R"({"method":"m","params":)" + deep + R"(,"id":"x"})", TOO_DEEP, true, -32600, "x"},
      {"deep response id", R"({"id":)" + deep + R"(,"result":1})", TOO_DEEP, false, 0, nullptr},
      {"deep notification", R"({"method":"m","params":)" + deep + "}", TOO_DEEP, false, 0, nullptr},
      {"deep and then bad syntax", R"({"id":1,"method":"m","params":)" + deep + "x", NOT_JSON, true, -32700, nullptr},
      {"deep bare array", deep, TOO_DEEP, false, 0, nullptr},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = c.body;
    auto got = parse_body(body);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with(c.message)) << got.error().message;
    EXPECT_EQ(got.error().owed_answer, c.owed);
    if (c.owed) {
      EXPECT_EQ(got.error().code, c.code);
      EXPECT_EQ(got.error().id, c.id);
    }
  }
  // The deepest value that is taken.
  std::string deepest = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(parse_body(deepest));
  std::string one_more = "[" + deepest + "]";
  EXPECT_FALSE(parse_body(one_more));
}

// Each unpaired high or low surrogate escape becomes one U+FFFD, while a proper pair decodes to
// its 4-byte character. A backslash-escaped backslash before `u` is literal text, not an escape.
TEST(ParseBody, LoneSurrogateEscapesReadAsReplacementCharacters) {
  const std::string FFFD = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string json_text;  // inside the quotes
    std::string expected;
  } cases[] = {
      {"high alone", R"(a\ud800b)", "a" + FFFD + "b"},
      {"low alone", R"(\uDC00)", FFFD},
      {"high at the end", R"(x\ud83d)", "x" + FFFD},
      {"high before a non-surrogate", R"(\ud800\u0041)", FFFD + "A"},
      {"two highs", R"(\ud800\ud800)", FFFD + FFFD},
      {"reversed pair", R"(\udc00\ud800)", FFFD + FFFD},
      {"a pair stays", R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {"high before a pair", R"(\ud800\ud83d\ude00)", FFFD + "\xF0\x9F\x98\x80"},
      {"escaped backslash is no escape", R"(\\ud800)", "\\ud800"},
      {"after other escapes", R"(\n\"\\\ud800)", "\n\"\\" + FFFD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string body = "[\"" + c.json_text + "\"]";
    auto got = parse_body(body);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->at(0).get<std::string>(), c.expected);
  }
}

// Keys come out sorted and compact. The length counts bytes, so é counts twice: the body is 26
// bytes though it has 25 characters. `write` returns a falsy value on success.
TEST(Writer, FramesCompactSortedJson) {
  io::StringOutput out;
  Writer writer(out);
  EXPECT_FALSE(writer.write(json{{"b", 1}, {"a", {1, 2}}, {"é", "x"}}));
  EXPECT_EQ(out.data, "Content-Length: 26\r\n\r\n{\"a\":[1,2],\"b\":1,\"é\":\"x\"}");
}

// Invalid UTF-8 in a value, a key, or a string long enough for word-at-a-time scanning makes
// `write` return an error and `serialize` return nothing. Nothing is written. The trace dumps with
// `error_handler_t::replace` because the default dump throws on such strings.
TEST(Writer, InvalidUtf8IsAnError) {
  io::StringOutput out;
  Writer writer(out);
  for (const json& bad :
       {json("\xff"), json{{"k\xc0\x80", 1}}, json::array({"ok", "long enough to be read by words\xed\xa0\x80"})}) {
    SCOPED_TRACE(bad.dump(-1, ' ', false, json::error_handler_t::replace));
    EXPECT_TRUE(writer.write(bad));
    EXPECT_FALSE(serialize(bad));
  }
  EXPECT_EQ(out.data, "");
  // The writer goes on after a refusal, its buffer reused.
  EXPECT_FALSE(writer.write(json::array()));
  EXPECT_EQ(out.data, "Content-Length: 2\r\n\r\n[]");
}

// `serialize` must match `json::dump` byte for byte, including control characters, DEL, unescaped
// `/`, signed and unsigned extremes, negative zero, doubles, non-ASCII text and binary values.
TEST(Writer, SerialisesAsTheLibraryDumps) {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  const json cases[] = {
      nullptr,
      true,
      false,
      0,
      -1,
      INT64_MIN,
      UINT64_MAX,
      1.5,
      -0.0,
      1e300,
      0.1,
      "",
      "plain ascii that runs for more than eight bytes",
      controls,
      "\"\\/\x7f",
      "quote \" and backslash \\ inside words, tab\t, line\n",
      "é日本語🎉 mixed with ascii text 12345678",
      json::array(),
      json::object(),
      json::array({json::array(), json::object(), json::array({1, json::array({2})})}),
      json{{"z", 1}, {"a", {{"b", nullptr}, {"a", "x"}}}, {"é", json::array({true, "\n"})}, {"", 0}},
      json::binary({1, 2, 3}),
  };
  for (const json& value : cases) {
    SCOPED_TRACE(value.dump());
    const auto text = serialize(value);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, value.dump());
  }
}

// An empty array wrapped 200000 times gives 200001 arrays, each contributing "[]", so the text is
// 2 × 200001 bytes.
TEST(Writer, DeepNestingIsWrittenWithoutRecursion) {
  json deep = json::array();
  for (int i = 0; i < 200000; ++i) deep = json::array({std::move(deep)});
  const auto text = serialize(deep);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 2u * 200001);
  EXPECT_TRUE(text->starts_with("[[[") && text->ends_with("]]]"));
}

// `from_value` gives no message unless the value is an object with a string `method` or an `id`.
// An id with a `result` or `error` is a response whatever `method` holds. An id with a non-string
// method is `Invalid`, and a null id still makes a request.
TEST(Message, Classification) {
  struct Case {
    const char* value;
    const char* kind;  // request, response, notification, invalid, none
  } cases[] = {
      {R"({"id":null,"method":"m"})", "request"},
      {R"({"id":1,"method":2})", "invalid"},
      {R"({"id":"s7","method":null,"params":{}})", "invalid"},
      {R"({"id":1,"method":2,"result":null})", "response"},
      {R"({"error":{"code":1,"message":"m"},"id":1,"method":[]})", "response"},
      {R"({"id":"x","result":1})", "response"},
      {R"({"method":"m"})", "notification"},
      {R"({})", "none"},
      {R"([1])", "none"},
      {R"({"jsonrpc":"2.0"})", "none"},
      {R"({"method":3})", "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto m = from_value(json::parse(c.value));
    std::string kind = !m                                     ? "none"
                       : std::holds_alternative<Request>(*m)  ? "request"
                       : std::holds_alternative<Response>(*m) ? "response"
                       : std::holds_alternative<Invalid>(*m)  ? "invalid"
                                                              : "notification";
    EXPECT_EQ(kind, c.kind);
  }
  // An absent `params` reads as null.
  auto n = from_value(json::parse(R"({"method":"m"})"));
  EXPECT_TRUE(std::get<Notification>(*n).params.is_null());
  auto r = from_value(json::parse(R"({"id":null,"method":"m","params":[1]})"));
  EXPECT_TRUE(std::get<Request>(*r).id.is_null());
  EXPECT_EQ(std::get<Request>(*r).params, json::parse("[1]"));
  // A request whose method is no string is still owed its answer.
  auto invalid = from_value(json::parse(R"({"jsonrpc":"2.0","id":13,"method":5})"));
  EXPECT_EQ(std::get<Invalid>(*invalid).id, 13);
  auto resp = from_value(json::parse(R"({"id":4,"result":{"a":1}})"));
  EXPECT_EQ(std::get<Response>(*resp).message.dump(), R"({"id":4,"result":{"a":1}})");
}

// A result serialised before is spliced in as the value would be written.
TEST(Build, ResultText) {
  // `result_text` embeds already serialized result text, and must give the same text as building
  // with the parsed value. An id with invalid UTF-8 makes it fail.
  const std::string result = R"([{"a":[1,2]},"x\"y",null])";
  for (const json& id : {json(7), json("q\"\\é"), json(nullptr)}) {
    SCOPED_TRACE(id.dump());
    const auto text = build::result_text(id, result);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, build::result(id, json::parse(result)).dump());
  }
  EXPECT_FALSE(build::result_text(json("\xff"), "1"));
}

// `write_text` frames the given text unchanged; its 8 bytes count é twice.
TEST(Writer, WritesSerialisedText) {
  io::StringOutput out;
  Writer writer(out);
  EXPECT_FALSE(writer.write_text(R"({"é":1})"));
  EXPECT_EQ(out.data, "Content-Length: 8\r\n\r\n{\"é\":1}");
}

// Each builder adds `"jsonrpc":"2.0"`, and `dump` sorts the members, so `id` comes before
// `jsonrpc` and `error` comes first.
TEST(Build, Shapes) {
  EXPECT_EQ(build::error(7, -32601, "x is not supported").dump(),
            R"({"error":{"code":-32601,"message":"x is not supported"},"id":7,"jsonrpc":"2.0"})");
  EXPECT_EQ(build::request(1, "shutdown", nullptr).dump(),
            R"({"id":1,"jsonrpc":"2.0","method":"shutdown","params":null})");
  EXPECT_EQ(build::notification("n", json::object()).dump(), R"({"jsonrpc":"2.0","method":"n","params":{}})");
  EXPECT_EQ(build::result("a", nullptr).dump(), R"({"id":"a","jsonrpc":"2.0","result":null})");
}

}  // namespace
}  // namespace tovix_lsp::jsonrpc
