/*
 * Reads a JSON-RPC message body a chunk at a time, tracking just enough of its JSON structure
 * (string state, depth, which levels are objects, the current key and array index of followed
 * levels) to find `params.textDocument.uri`, `params.textDocument.text` and
 * `params.contentChanges[].text`. `feed` hands each byte to `step`, which also collects the raw
 * top-level `id` and `method` values, then to `structure` or the string handlers. Document texts
 * are decoded into `texts_`, by `document_run` in bulk or `document_byte` one byte at a time.
 * Every other byte is kept verbatim in `rest_`. Both kinds count toward `weight_`. Past the limit,
 * or once a text proves not to be a JSON string, the scan frees what it kept but reads on, so
 * `refused` can still report the id, method, uri and total text length.
 */
#include "core/body_scan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "tovix/whitespace.h"
#include "workspace/utf8_text.h"

namespace tovix_lsp::body_scan {

namespace {

using json = nlohmann::json;

// The bytes read past in bulk: inside any string, those that neither end
// it nor start an escape; inside a document text, only printable ASCII
// (the rest is checked to be well-formed UTF-8, one byte at a time).
constexpr std::array<bool, 256> plain_bytes(bool document) {
  std::array<bool, 256> plain{};
  // For example, 0xC3 (a UTF-8 lead byte) is plain in IN_STRING but not in IN_DOCUMENT, while 0x7F
  // is plain in both.
  for (int b = 0; b < 256; ++b) plain[b] = b != '"' && b != '\\' && (!document || (b >= 0x20 && b < 0x80));
  return plain;
}
constexpr auto IN_STRING = plain_bytes(false);
constexpr auto IN_DOCUMENT = plain_bytes(true);

// Returns the index of the first byte at or after `i` that is not plain, or `i` itself when that
// byte is not.
std::size_t plain_run(std::string_view bytes, std::size_t i, const std::array<bool, 256>& plain) {
  while (i < bytes.size() && plain[static_cast<unsigned char>(bytes[i])]) ++i;
  return i;
}

// The value of one hex digit in either case, or -1 for any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes `code` as UTF-8 at `out` (room for four bytes); its length.
std::size_t utf8_of(unsigned code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  // For example, 0x20AC takes this branch and is written E2 82 AC; callers pass at most U+10FFFF,
  // so four bytes are always enough.
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

}  // namespace

std::optional<unsigned> escape_unit_at(std::string_view bytes, std::size_t i) {
  if (i + 6 > bytes.size() || bytes[i] != '\\' || bytes[i + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int digit = hex_digit(bytes[k]);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

// `length` is the whole message's length, used only to size the texts; with `keep` false the scan
// keeps nothing and only reads.
Scan::Scan(std::size_t length, std::size_t limit, bool keep) : length_(length), limit_(limit), keeping_(keep) {}

void Scan::feed(std::string_view bytes) {
  std::size_t run = 0;  // the first byte not yet handed to the rest
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Stretches that need no look at each byte.
    if (in_string_ && !escaped_ && hex_left_ == 0) {
      std::size_t end = i;
      // The bulk decoder starts from a clean state, so it is used only when no multibyte character
      // or surrogate half is pending from an earlier byte.
      if (string_ == String::Document && utf8_left_ == 0 && high_ == 0) {
        end = document_run(bytes, i);
      } else if (string_ == String::Other && !(reading_ && value_.size() < MAX_VALUE)) {
        end = plain_run(bytes, i, IN_STRING);
        offset_ += end - i;
        if (reading_ && end > i) plain_ = false;
      }
      i = end;
      // A run that reached the chunk's end leaves nothing; otherwise the byte that stopped it (a
      // quote, an escape, an odd byte) goes through `step`.
      if (i == bytes.size()) break;
    }
    const bool in_document = in_string_ && string_ == String::Document;
    step(bytes[i]);
    // A document text's bytes, between its quotes, never go to the rest.
    if (!in_document && in_string_ && string_ == String::Document) {
      // The opening quote of a text ends the current rest run, so everything from `run` through
      // that quote goes to the rest now.
      add_rest(bytes.substr(run, i + 1 - run));
    } else if (in_document && !(in_string_ && string_ == String::Document)) {
      // The closing quote starts the next rest run, so both quotes appear in the rest but nothing
      // between them does.
      run = i;
    }
    // `offset_` counts the message bytes consumed; `document_run` advances it for the bytes it
    // takes.
    ++offset_;
    ++i;
  }
  // If the chunk ends inside a text, its bytes before the opening quote were handed over at that
  // quote, or the chunk began inside the text.
  if (!(in_string_ && string_ == String::Document)) add_rest(bytes.substr(std::min(run, bytes.size())));
}

void Scan::step(char c) {
  if (reading_) {
    // The value ends at a comma or closing brace of the top-level object, which is not kept; a
    // value longer than MAX_VALUE is marked not plain, so it is later read as null.
    if (!in_string_ && depth_ == 1 && (c == ',' || c == '}')) {
      finish_value();
    } else if (value_.size() < MAX_VALUE) {
      value_ += c;
    } else {
      plain_ = false;
    }
  }
  if (in_string_) return string_byte(c);
  structure(c);
}

void Scan::structure(char c) {
  switch (c) {
    case '"': start_string(); break;
    case '{':
    case '[':
      // `object_` is set only when the message's first container is a `{` at depth 0.
      if (depth_ == 0 && c == '{' && !seen_) object_ = true;
      seen_ = true;
      if (reading_) plain_ = false;
      // Only the first `objects_.size()` depths are recorded; deeper levels are treated as not
      // being objects.
      if (depth_ < objects_.size()) objects_[depth_] = c == '{';
      ++depth_;
      want_key_ = c == '{';
      if (Level* level = followed()) *level = Level{c == '{', {}, 0};
      break;
    case '}':
    case ']':
      if (depth_ > 0) --depth_;
      want_key_ = false;
      break;
    case ',':
      if (depth_ == 0) break;
      // In an object a comma means a key comes next; in an array it moves the followed level to
      // the next element.
      if (depth_ <= objects_.size() && objects_[depth_ - 1]) {
        want_key_ = true;
      } else if (Level* level = followed()) {
        ++level->index;
      }
      break;
    case ':':
      want_key_ = false;
      // `reading_` is set here, after `step` has already looked at it, so the colon itself never
      // enters `value_`.
      if (depth_ == 1 && object_ && member_ != Member::Other) {
        reading_ = true;
        plain_ = true;
        value_.clear();
      }
      break;
    default: break;
  }
}

void Scan::start_string() {
  in_string_ = true;
  escaped_ = false;
  hex_left_ = 0;
  string_ = String::Other;
  const bool in_object = depth_ >= 1 && depth_ <= objects_.size() && objects_[depth_ - 1];
  if (in_object && want_key_) {
    want_key_ = false;
    string_ = String::Key;
    if (Level* level = followed()) level->key.clear();
    return;
  }
  // `value` is this string's ordinal among value strings at tracked depths; it is stored with each
  // text to tie the text to its place in the message.
  const std::size_t value = values_;
  if (depth_ <= objects_.size()) ++values_;
  if (!object_ || levels_[0].key != "params") return;
  // params.textDocument.uri and .text, params.contentChanges[].text.
  if (depth_ == 3 && levels_[1].object && levels_[1].key == "textDocument" && levels_[2].object) {
    if (levels_[2].key == "uri") {
      string_ = String::Uri;
      // The uri is kept as raw JSON, opening quote included and escapes undecoded, so that
      // `refused` can parse it whole.
      uri_ = "\"";
      return;
    }
    if (levels_[2].key != "text") return;
  } else if (!(depth_ == 4 && levels_[1].object && levels_[1].key == "contentChanges" && !levels_[2].object &&
               levels_[3].object && levels_[3].key == "text")) {
    return;
  }
  string_ = String::Document;
  high_ = 0;
  utf8_left_ = 0;
  // `text_length_` totals the decoded bytes of every text in the message, and is counted even when
  // nothing is kept.
  text_length_ = text_length_.value_or(0);
  // `offset_` is still the opening quote's offset here, so the text starts one byte later.
  text_start_ = offset_ + 1;
  if (!keeping_) return;
  texts_.push_back(Text{value, {}});
  // The first reservation is at most the message bytes left, the room left under the limit, and
  // FIRST_ROOM; `emit` grows it later.
  texts_.back().text.reserve(std::min({length_ - std::min(length_, text_start_), limit_ - weight_, FIRST_ROOM}));
}

void Scan::string_byte(char c) {
  if (string_ == String::Document) return document_byte(c);
  if (string_ == String::Uri) {
    if (uri_->size() < MAX_URI) {
      *uri_ += c;
    } else {
      // A uri longer than MAX_URI is dropped, and the rest of the string is read as an ordinary
      // one.
      uri_.reset();
      string_ = String::Other;
    }
  }
  Level* key = string_ == String::Key ? followed() : nullptr;
  if (hex_left_ > 0) {
    --hex_left_;
    return;
  }
  if (escaped_) {
    escaped_ = false;
    if (c == 'u') hex_left_ = 4;
    return;
  }
  if (c == '\\') {
    escaped_ = true;
    // An escaped key is none of those followed.
    if (key != nullptr && key->key.size() < MAX_KEY) key->key += '\\';
    return;
  }
  if (c == '"') {
    in_string_ = false;
    // A key closed at depth 1 decides whether the value after its colon is read as the id, the
    // method, or neither.
    if (string_ == String::Key && depth_ == 1) {
      const std::string& name = levels_[0].key;
      member_ = name == "id" ? Member::Id : name == "method" ? Member::Method : Member::Other;
    }
    return;
  }
  if (key != nullptr && key->key.size() < MAX_KEY) key->key += c;
}

// Decodes as much of the text from `i` as this chunk alone can settle, and returns the first byte
// it leaves to `document_byte`: the closing quote, a control character, ill-formed UTF-8, or an
// escape or character cut off at the chunk's end.
std::size_t Scan::document_run(std::string_view bytes, std::size_t i) {
  // Decoded a piece at a time, so that the text grows by pieces.
  char piece[4096];
  std::size_t held = 0;
  const auto flush = [&] {
    emit(std::string_view(piece, held));
    held = 0;
  };
  const auto put = [&](unsigned code) {
    if (held + 4 > sizeof piece) flush();
    held += utf8_of(code, piece + held);
  };
  const std::size_t start = i;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (IN_DOCUMENT[byte]) {
      const std::size_t end = plain_run(bytes, i, IN_DOCUMENT);
      // A plain run longer than the room left in `piece` is emitted straight from the input,
      // without copying.
      if (end - i > sizeof piece - held) {
        flush();
        emit(bytes.substr(i, end - i));
      } else {
        bytes.copy(piece + held, end - i, i);
        held += end - i;
      }
      i = end;
      continue;
    }
    if (byte >= 0x80) {
      // A character cut off at the chunk's end is left to the byte path, which carries
      // `utf8_left_` over into the next chunk; a stray byte such as 0x80 gets length 2 and then
      // fails to decode.
      const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      if (i + length > n) break;
      const utf8_text::Step step = utf8_text::decode(bytes, i);
      if (!step.valid) break;
      if (held + 4 > sizeof piece) flush();
      bytes.copy(piece + held, step.len, i);
      held += step.len;
      i += step.len;
      continue;
    }
    if (byte != '\\' || i + 2 > n) break;
    const char escaped = bytes[i + 1];
    if (escaped != 'u') {
      const char* const from = "\"\\/bfnrt";
      const char* const to = "\"\\/\b\f\n\r\t";
      const char* const at = std::strchr(from, escaped);
      // `strchr` also finds the terminating NUL, so a NUL after the backslash is excluded
      // explicitly.
      if (escaped == '\0' || at == nullptr) break;
      put(static_cast<unsigned char>(to[at - from]));
      i += 2;
      continue;
    }
    const auto unit = escape_unit_at(bytes, i);
    if (!unit) break;
    if (is_low_surrogate(*unit)) {
      put(0xFFFD);
      i += 6;
      continue;
    }
    if (!is_high_surrogate(*unit)) {
      put(*unit);
      i += 6;
      continue;
    }
    // A high surrogate: its low half must follow at once, else it stands
    // alone; what follows is read here only when it has all come.
    if (i + 12 > n) break;
    const auto next = escape_unit_at(bytes, i + 6);
    if (next && is_low_surrogate(*next)) {
      put(0x10000 + ((*unit - 0xD800) << 10) + (*next - 0xDC00));
      i += 12;
      continue;
    }
    if (bytes[i + 6] == '\\' && bytes[i + 7] == 'u' && !next) break;
    put(0xFFFD);
    i += 6;
  }
  offset_ += i - start;
  flush();
  return i;
}

// As the JSON parser reads a string, and with what `jsonrpc::parse_body`
// mends: a surrogate escape without its other half reads as U+FFFD.
void Scan::document_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (utf8_left_ > 0) {
    // `next_low_` and `next_high_` narrow only the first continuation byte; for example, after E0
    // only A0 to BF is taken, so the overlong E0 80 80 is refused.
    if (byte >= next_low_ && byte <= next_high_) {
      emit(std::string_view(&c, 1));
      --utf8_left_;
      next_low_ = 0x80;
      next_high_ = 0xBF;
      return;
    }
    // After a refused continuation the state is cleared and this byte is then read afresh.
    bad("ill-formed UTF-8");
    utf8_left_ = 0;
  }
  if (hex_left_ > 0) {
    const int digit = hex_digit(c);
    if (digit >= 0) {
      code_ = code_ * 16 + static_cast<unsigned>(digit);
      if (--hex_left_ == 0) unit(code_);
      return;
    }
    bad("\\u is not followed by four hex digits");
    hex_left_ = 0;
  }
  if (escaped_) {
    escaped_ = false;
    char out = c;
    switch (c) {
      case '"':
      case '\\':
      case '/': break;
      case 'b': out = '\b'; break;
      case 'f': out = '\f'; break;
      case 'n': out = '\n'; break;
      case 'r': out = '\r'; break;
      case 't': out = '\t'; break;
      case 'u':
        hex_left_ = 4;
        code_ = 0;
        return;
      default: bad("a backslash before a character that has no escape"); return;
    }
    flush_high();
    emit(std::string_view(&out, 1));
    return;
  }
  if (c == '\\') {
    escaped_ = true;
    return;
  }
  flush_high();
  if (c == '"') {
    in_string_ = false;
    string_ = String::Other;
    return;
  }
  if (byte < 0x20) return bad("a control character that is not escaped");
  if (byte >= 0x80) {
    next_low_ = 0x80;
    next_high_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
      utf8_left_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
      utf8_left_ = 2;
      if (byte == 0xE0) next_low_ = 0xA0;   // not overlong
      if (byte == 0xED) next_high_ = 0x9F;  // no surrogate
    } else if (byte >= 0xF0 && byte <= 0xF4) {
      utf8_left_ = 3;
      if (byte == 0xF0) next_low_ = 0x90;   // not overlong
      if (byte == 0xF4) next_high_ = 0x8F;  // at most U+10FFFF
    } else {
      return bad("ill-formed UTF-8");
    }
  }
  emit(std::string_view(&c, 1));
}

void Scan::unit(unsigned code) {
  // A low unit right after a pending high one completes the pair; for example, 0xD83D then 0xDE00
  // emits U+1F600.
  if (high_ != 0 && is_low_surrogate(code)) {
    emit_code_point(0x10000 + ((high_ - 0xD800) << 10) + (code - 0xDC00));
    high_ = 0;
    return;
  }
  flush_high();
  if (is_high_surrogate(code)) {
    high_ = code;
    return;
  }
  emit_code_point(is_low_surrogate(code) ? 0xFFFD : code);
}

void Scan::flush_high() {
  if (high_ == 0) return;
  high_ = 0;
  emit_code_point(0xFFFD);
}

void Scan::emit_code_point(unsigned code) {
  char out[4];
  emit(std::string_view(out, utf8_of(code, out)));
}

// Decoded bytes add to `weight_` and the total text length before `check`, so a text that crosses
// the limit stops being kept at once.
void Scan::emit(std::string_view bytes) {
  if (bytes.empty()) return;
  weight_ += bytes.size();
  *text_length_ += bytes.size();
  check();
  if (!keeping_) return;
  std::string& text = texts_.back().text;
  const std::size_t size = text.size() + bytes.size();
  if (size > text.capacity()) {
    // Room for the whole text, as far as the message so far tells: each
    // byte of what is left of it is taken to stand for as much of the text
    // as each byte before. So a text grows about once, whatever its
    // escaping, and never past the limit.
    const std::size_t read = std::max<std::size_t>(offset_ - std::min(offset_, text_start_), 1);
    // For example, 100 message bytes read into this text that have given 60 bytes, with 400
    // message bytes left, reserve 60 + 400 * 60 / 100 = 300, capped at the room left under the
    // limit.
    const std::size_t left = length_ - std::min(length_, offset_);
    text.reserve(std::clamp(size + left * size / read, size, size + (limit_ - weight_)));
  }
  text.append(bytes);
}

void Scan::bad(const char* why) {
  // Only the first fault is reported, with the message offset at which it was found; any later
  // faults are ignored.
  if (!bad_text_)
    bad_text_ = "the text of a document is not a JSON string at byte " + std::to_string(offset_) + ": " + why;
  let_go();
}

void Scan::add_rest(std::string_view bytes) {
  if (bytes.empty()) return;
  weight_ += bytes.size();
  if (keeping_) rest_.append(bytes);
  check();
}

void Scan::check() {
  // Once let go the scan never keeps again, so `weight_` may keep growing past the limit without
  // effect.
  if (keeping_ && weight_ > limit_) let_go();
}

void Scan::let_go() {
  keeping_ = false;
  // Swapping with empty objects releases the memory, which clearing alone would keep.
  std::string().swap(rest_);
  std::vector<Text>().swap(texts_);
}

void Scan::finish_value() {
  reading_ = false;
  // A value that is no plain one (or empty) is read as null.
  const std::string_view text = plain_ ? tovix::whitespace::trim(value_) : std::string_view();
  // For example, a value read as " 7 " is kept as "7".
  const std::string kept = text.empty() ? "null" : std::string(text);
  if (member_ == Member::Id) id_ = kept;
  if (member_ == Member::Method) method_ = kept;
  member_ = Member::Other;
}

jsonrpc::Refused Scan::refused() const {
  jsonrpc::Refused out{"message of " + std::to_string(length_) + " bytes is more than the " + std::to_string(limit_) +
                           " this server takes",
                       false, 0, nullptr};
  out.length = length_;
  if (method_) {
    // `method_` is raw JSON text, so the method is named only when that text parses as a string.
    const json method = json::parse(*method_, nullptr, false);
    if (method.is_string()) out.method = method.get<std::string>();
  }
  if (uri_) {
    const json uri = json::parse(*uri_, nullptr, false);
    if (uri.is_string()) out.uri = uri.get<std::string>();
  }
  out.text_length = text_length_;
  if (!id_) return out;
  out.id = json::parse(*id_, nullptr, false);
  // An id that does not parse as JSON is reported as null.
  if (out.id.is_discarded()) out.id = nullptr;
  // `method_` always holds at least "null", so `front` has a character, and it is a quote only
  // when the method is a string.
  const bool request = method_ && method_->front() == '"';
  if (!request) {
    // An id without a string method is reported as a response, and is owed no answer.
    out.response = true;
    return out;
  }
  out.owed_answer = true;
  out.code = jsonrpc::INVALID_REQUEST;
  return out;
}

}  // namespace tovix_lsp::body_scan
