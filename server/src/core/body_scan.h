#pragma once

// One message body read as its bytes arrive. Each document text the body
// carries ("params.textDocument.text", every "params.contentChanges[].text")
// is decoded apart from the rest of the body as it comes, so that a text
// costs its own size, however its message escapes it (up to six bytes for
// one of the text: "\u0001"); the rest of the body is kept as it came. Past
// a limit on the two together, nothing more is kept: only what the body's
// refusal needs (whether it is a request, under which id, the document it
// is about and the size of its text).

#include <bitset>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/jsonrpc.h"

namespace tovix_lsp::body_scan {

// The UTF-16 unit of the escape \uXXXX at `i` of `bytes`, when one is there
// whole; and which units are surrogate halves.
[[nodiscard]] std::optional<unsigned> escape_unit_at(std::string_view bytes, std::size_t i);
[[nodiscard]] constexpr bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
[[nodiscard]] constexpr bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// A document text taken out of a body, decoded, and which of the body's
// string values it was (counted from 0 in the order they come, keys not
// counted, nor values nested deeper than `jsonrpc::MAX_JSON_DEPTH`): the
// rest of the body holds "" in its place.
struct Text {
  std::size_t value = 0;
  std::string text;
};

class Scan {
 public:
  // `length`: the body's, in bytes. `limit`: the most kept, counting the
  // rest of the body as it came and the texts as decoded. With `keep`
  // false, nothing is kept.
  Scan(std::size_t length, std::size_t limit, bool keep);

  // The body's next bytes, in order.
  void feed(std::string_view bytes);

  // Once the whole body was fed:
  // whether the rest and the texts as decoded came to more than the limit;
  [[nodiscard]] bool over() const { return weight_ > limit_; }
  // why a document text is not a JSON string, with its place, when it is not;
  [[nodiscard]] const std::optional<std::string>& bad_text() const { return bad_text_; }
  // unless over, with no bad text, and kept: the rest, and the texts in
  // the order they came;
  [[nodiscard]] std::string& rest() { return rest_; }
  [[nodiscard]] std::vector<Text>& texts() { return texts_; }
  // what the body is owed when refused for its length (`jsonrpc::Refused`).
  [[nodiscard]] jsonrpc::Refused refused() const;

 private:
  // Keys are followed this many containers deep:
  // params.contentChanges[].text.
  static constexpr std::size_t FOLLOWED = 4;
  // Longer keys are none of those followed.
  static constexpr std::size_t MAX_KEY = 16;
  // A value longer than this is not an id anyone sends.
  static constexpr std::size_t MAX_VALUE = 1024;
  // Nor a URI.
  static constexpr std::size_t MAX_URI = 64 * 1024;
  // A document text's room before it is known how its message escapes it.
  static constexpr std::size_t FIRST_ROOM = 64 * 1024;

  enum class Member { Other, Id, Method };
  // What the string being read is.
  enum class String { Other, Key, Uri, Document };

  struct Level {
    bool object = false;
    std::string key;        // of an object: the member whose value is read
    std::size_t index = 0;  // of an array: the element being read
  };

  void step(char c);
  void structure(char c);
  void start_string();
  void string_byte(char c);
  // Reads a document text from `i` while what comes is whole (plain bytes,
  // escapes, characters) and well-formed; where it stopped, for a byte to
  // be read alone (`document_byte`).
  std::size_t document_run(std::string_view bytes, std::size_t i);
  void document_byte(char c);
  void finish_value();

  // A document text's decoding.
  void unit(unsigned code);
  void flush_high();
  void emit(std::string_view bytes);
  void emit_code_point(unsigned code);
  void bad(const char* why);

  void add_rest(std::string_view bytes);
  void check();
  void let_go();

  [[nodiscard]] Level* followed() { return depth_ >= 1 && depth_ <= FOLLOWED ? &levels_[depth_ - 1] : nullptr; }

  std::size_t length_;
  std::size_t limit_;
  bool keeping_;
  std::size_t offset_ = 0;  // of the byte being read
  std::size_t weight_ = 0;  // the rest's bytes and the texts' as decoded
  std::string rest_;
  std::vector<Text> texts_;
  std::optional<std::string> bad_text_;

  // The structure: open containers, whether each of the first
  // `MAX_JSON_DEPTH` is an object, and the followed ones' keys.
  std::size_t depth_ = 0;
  std::bitset<jsonrpc::MAX_JSON_DEPTH> objects_;
  bool want_key_ = false;  // the next string names a member
  bool seen_ = false;      // a container has started
  bool object_ = false;    // the first was an object
  Level levels_[FOLLOWED];
  std::size_t values_ = 0;  // string values begun (as `Text::value`)

  // The string being read.
  bool in_string_ = false;
  String string_ = String::Other;
  bool escaped_ = false;
  int hex_left_ = 0;  // digits of a \uXXXX escape still to come
  unsigned code_ = 0;
  // Of a document text: a high surrogate waiting for its low half, and
  // the continuation bytes of a character still to come, with the range
  // the next one must lie in.
  std::size_t text_start_ = 0;  // the offset of its first byte
  unsigned high_ = 0;
  int utf8_left_ = 0;
  unsigned char next_low_ = 0x80;
  unsigned char next_high_ = 0xBF;

  // What a refusal needs.
  Member member_ = Member::Other;  // whose value comes or is being read
  bool reading_ = false;
  bool plain_ = true;  // the value is short and holds no container
  std::string value_;
  std::optional<std::string> id_;
  std::optional<std::string> method_;
  std::optional<std::string> uri_;  // as written, quotes and escapes kept
  std::optional<std::size_t> text_length_;
};

}  // namespace tovix_lsp::body_scan
