#include "workspace/scan.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <variant>

#include "tovix/lexer.h"
#include "tovix/markup/walk.h"
#include "tovix/markup_scan.h"
#include "tovix/whitespace.h"
#include "workspace/utf8_text.h"

namespace tovix_lsp::scan {
namespace {

using tovix::lexer::Lexer;
using tovix::lexer::Token;
using tovix::lexer::TokenKind;
using tovix::markup_scan::Scanner;

// Holes nested deeper than this are still delimited and recorded, but their
// inside is not walked: each level is one frame of recursion, and no text
// the compiler accepts nests markup this deeply.
constexpr std::size_t MAX_HOLE_DEPTH = 256;

// How often the search for a hole's end reads on past nested markup that
// does not parse (half-typed) before it takes the hole as unclosed.
constexpr std::size_t MAX_MARKUP_RETRIES = 4;

bool is_ascii_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Where holes end, by the offset of their `{`: every hole nested in markup
// that a walk parsed, so that the holes inside a hole are not walked again
// once it was (each walk reads all the levels below it).
using HoleEnds = std::unordered_map<std::size_t, std::size_t>;

void note_ends(const tovix::markup::ast::Node& node, std::size_t base, HoleEnds& ends);

void note_ends(const tovix::markup::ast::Inner& inner, std::size_t base, HoleEnds& ends) {
  // Only a hole walked whole ends where a walk of it alone ends it.
  if (!inner.walked) return;
  ends.emplace(base + inner.open, base + inner.close);
  for (const auto& nested : inner.markup) note_ends(nested, base, ends);
}

void note_ends(const std::vector<tovix::markup::ast::Child>& children, std::size_t base, HoleEnds& ends) {
  for (const auto& child : children) {
    if (const auto* node = std::get_if<tovix::markup::ast::Node>(&child.kind)) {
      note_ends(*node, base, ends);
    } else if (const auto* expression = std::get_if<tovix::markup::ast::Child::Expression>(&child.kind)) {
      note_ends(expression->inner, base, ends);
    }
  }
}

void note_ends(const tovix::markup::ast::Node& node, std::size_t base, HoleEnds& ends) {
  namespace ast = tovix::markup::ast;
  if (const auto* fragment = std::get_if<ast::Fragment>(&node.kind)) {
    note_ends(fragment->children, base, ends);
    return;
  }
  const auto& element = std::get<ast::Element>(node.kind);
  for (const auto& attribute : element.attributes)
    if (const ast::Inner* inner = attribute.hole()) note_ends(*inner, base, ends);
  note_ends(element.children, base, ends);
}

// `find_matching_brace` in `text` cut at various ends, for many braces: a
// scan notes where every brace it reads closes, so the braces nested in one
// that is left open are answered from its scan instead of each reading the
// rest of the text again.
class PlainBraces {
 public:
  explicit PlainBraces(std::string_view text) : text_(text) {}

  // The `}` closing the `{` at `open` in the text cut at `to`.
  std::optional<std::size_t> find(std::size_t open, std::size_t to) {
    const auto noted = notes_.find(open);
    if (noted == notes_.end() || (noted->second.close == NOT_CLOSED && noted->second.to < to)) scan(open, to);
    const Note& note = notes_.at(open);
    // A brace closed before the cut closes there in any text cut after it;
    // one that is not closed before a cut is not closed before an earlier one.
    if (note.close == NOT_CLOSED || note.close >= to) return std::nullopt;
    return note.close;
  }

 private:
  static constexpr std::size_t NOT_CLOSED = tovix::lexer::BracePair::NOT_CLOSED;
  struct Note {
    std::size_t close = NOT_CLOSED;
    std::size_t to = 0;  // the cut it was scanned in
  };

  void scan(std::size_t open, std::size_t to) {
    Lexer lexer(text_.substr(0, to));
    lexer.pos = open + 1;
    found_.clear();
    const bool closed = open < to && lexer.scan_balanced_braces(open, found_).has_value();
    keep(open, Note{closed ? lexer.pos - 1 : NOT_CLOSED, to});
    for (const tovix::lexer::BracePair& pair : found_) keep(pair.open, Note{pair.close, to});
  }

  // A note replaces one that says less: not closed within an earlier cut.
  void keep(std::size_t open, Note note) {
    const auto [at, added] = notes_.try_emplace(open, note);
    if (!added && at->second.close == NOT_CLOSED && (note.close != NOT_CLOSED || note.to > at->second.to))
      at->second = note;
  }

  std::string_view text_;
  std::unordered_map<std::size_t, Note> notes_;
  std::vector<tovix::lexer::BracePair> found_;
};

// How many times over the parses of markup that did not parse, in the
// searches for the ends of the holes of one markup expression, may read what
// follows that expression. Each such parse may read to the end of the text;
// nested holes left open would each parse the rest again. Past this the
// plain brace match ends the holes, which reads markup text (an apostrophe)
// as Luau: sixteen leaves the ends of broken markup up to about fifteen
// levels deep as an unbounded search finds them, and costs a few readings.
constexpr std::size_t FAILED_PARSE_READS = 16;

// Finding where holes end, for one walk of a text.
struct HoleSearch {
  explicit HoleSearch(std::string_view text) : text(text), plain(text) {}

  std::string_view text;
  HoleEnds known;
  // Where markup was found not to parse, with the end of the stretch it was
  // cut at: the walks from other places in it take it as failed at once.
  std::unordered_map<std::size_t, std::size_t> failing;
  PlainBraces plain;
  std::optional<std::vector<std::size_t>> closes;  // every `}` of the text, found on first need
  std::size_t allowed = SIZE_MAX;                  // the reads the failed parses may still make

  // A markup expression starts at `from`: its holes read what follows. What
  // the search knows decides what its parses spend, so each expression
  // starts from nothing known: a walk resumed after the expressions before
  // it finds every hole's end as the walk from the start does.
  void expression(std::size_t from) {
    allowed = FAILED_PARSE_READS * (text.size() - std::min(from, text.size()));
    known.clear();
    failing.clear();
  }

  // Whether a `}` lies in [from, to).
  bool closes_within(std::size_t from, std::size_t to) {
    if (!closes) {
      closes.emplace();
      for (std::size_t at = text.find('}'); at != std::string_view::npos; at = text.find('}', at + 1))
        closes->push_back(at);
    }
    const auto next = std::ranges::lower_bound(*closes, from);
    return next != closes->end() && *next < to;
  }

  // The `}` that closes the `{` at `open`, in the text cut at `to`. The
  // hole's inside is walked as the compiler walks Luau, so text in nested
  // markup (an apostrophe, a backtick, "--") never reads as a Luau string
  // or comment. Markup that does not parse yet is read on as Luau from the
  // byte after its `<`, a few times at most: each failed parse may have read
  // to the end of the text. None when the brace is not closed, the Luau
  // inside does not lex, or too much markup in it does not parse.
  std::optional<std::size_t> walked_end(std::size_t open, std::size_t to) {
    const std::string_view cut = text.substr(0, to);
    if (const auto found = known.find(open); found != known.end() && found->second < to) return found->second;
    // Most holes hold no markup: there the brace scan reads what the walk
    // would read, and it gives up wherever the two could differ.
    {
      Lexer lexer(cut);
      lexer.pos = open + 1;
      const auto scanned = lexer.scan_balanced_braces_unless_markup(open);
      if (scanned && *scanned) return lexer.pos - 1;
    }
    std::size_t depth = 1;
    std::size_t base = open + 1;  // where the current walk began
    const std::function<bool(std::size_t)> fails = [&](std::size_t at) {
      const auto failed = failing.find(at);
      return failed != failing.end() && failed->second == to;
    };
    for (std::size_t walks = 0; walks <= MAX_MARKUP_RETRIES; ++walks) {
      // What the failed parses read is spent: the plain brace match ends
      // this hole and the rest in the expression.
      if (allowed == 0) return std::nullopt;
      tovix::markup::walk::Walker walker(cut, base, fails);
      std::size_t walked = base;  // end of the last event
      bool restarted = false;
      while (auto event = walker.next()) {
        if (!*event) {
          if (std::holds_alternative<tovix::lexer::LexError>(event->error())) return std::nullopt;
          // The markup that failed starts right after the last event.
          // A parse that was made (not known to fail here) is spent.
          if (const auto [at, added] = failing.try_emplace(walked, to); added || at->second != to) {
            at->second = to;
            allowed -= std::min(allowed, to - walked);
          }
          base = walked + 1;
          restarted = true;
          break;
        }
        if (const auto* markup = std::get_if<tovix::markup::walk::Markup>(&**event)) {
          walked = markup->end;
          note_ends(markup->node, 0, known);
          continue;
        }
        const auto& token = std::get<Token>(**event);
        walked = token.end;
        if (token.kind != TokenKind::Symbol || token.end != token.start + 1) continue;
        const char c = cut[token.start];
        if (c == '{') {
          ++depth;
        } else if (c == '}' && --depth == 0) {
          return token.start;
        }
      }
      if (!restarted) return std::nullopt;
    }
    return std::nullopt;
  }

  // Where the hole whose `{` is at `open` ends in the stretch up to `to`:
  // its `}`, else `to`. Where nested markup cannot be walked, the plain
  // brace match still finds a closing brace that a few half-typed tags hide
  // from the walk.
  std::size_t end(std::size_t open, std::size_t to) {
    // Nothing closes a hole without a `}`, however it reads the markup.
    if (!closes_within(open + 1, to)) return to;
    if (auto close = walked_end(open, to)) return *close;
    if (auto close = plain.find(open, to)) return *close;
    return to;
  }
};

// What the walk found for one cursor.
struct Slot {
  std::size_t cursor = 0;
  std::optional<Context> recorded;
  std::size_t innermost = Parents::NONE;  // the elements open at the record
};

// One walk that answers for any number of cursors: every record is made for
// the cursors inside the range it covers, so each cursor ends with what a
// walk for it alone would have recorded.
//
// A hole records itself for every cursor inside it before its inside is
// walked, and what the inside records replaces that. Here a hole records
// only when its walk is over, for the cursors inside that nothing recorded
// since it began: the same records, without touching each cursor once per
// hole around it. Nothing records for a cursor inside a hole before the
// hole begins, so "nothing since it began" is "nothing yet": a cursor once
// recorded is skipped by every later record that only fills in.
struct State {
  State(std::string_view t, Parents& p) : text(t), parents(p), unrecorded{0}, search(t) {}

  std::string_view text;
  Parents& parents;
  std::size_t innermost = Parents::NONE;  // the live stack of open elements
  std::vector<Slot> slots;                // by cursor, ascending and distinct
  // Union-find over the slots: the first slot at or after each that nothing
  // has recorded for yet (`slots.size()` past the last).
  std::vector<std::size_t> unrecorded;
  std::size_t hole_depth = 0;
  // Where the top-level markup expressions lie, when asked for: the walk
  // then goes to the end of the text.
  std::vector<std::pair<std::size_t, std::size_t>>* spans = nullptr;
  HoleSearch search;

  void set_cursors(std::span<const std::size_t> cursors) {
    slots.resize(cursors.size());
    for (std::size_t i = 0; i < cursors.size(); ++i) slots[i].cursor = cursors[i];
    unrecorded.resize(cursors.size() + 1);
    for (std::size_t i = 0; i < unrecorded.size(); ++i) unrecorded[i] = i;
  }

  // The slots whose cursor lies in [lo, hi], as indexes [first, last).
  std::pair<std::size_t, std::size_t> within(std::size_t lo, std::size_t hi) const {
    if (lo > hi) return {0, 0};
    const auto by_cursor = [](const Slot& s, std::size_t c) { return s.cursor < c; };
    const auto first = std::lower_bound(slots.begin(), slots.end(), lo, by_cursor);
    const auto last =
        std::upper_bound(first, slots.end(), hi, [](std::size_t c, const Slot& s) { return c < s.cursor; });
    return {static_cast<std::size_t>(first - slots.begin()), static_cast<std::size_t>(last - slots.begin())};
  }

  // The first slot at or after `i` that nothing recorded for.
  std::size_t next_unrecorded(std::size_t i) {
    std::size_t root = i;
    while (unrecorded[root] != root) root = unrecorded[root];
    while (unrecorded[i] != root) i = std::exchange(unrecorded[i], root);
    return root;
  }

  // The last cursor; the walk records nothing for a construct starting after it.
  std::size_t last_cursor() const {
    if (spans != nullptr) return SIZE_MAX;
    return slots.empty() ? 0 : slots.back().cursor;
  }

  void record(std::size_t i, Context context, std::size_t open_at) {
    slots[i].recorded = std::move(context);
    slots[i].innermost = open_at;
    unrecorded[i] = i + 1;
  }

  // `make(cursor)` recorded for every cursor in [lo, hi].
  template <typename Make>
  void record_in(std::size_t lo, std::size_t hi, Make make) {
    const auto [first, last] = within(lo, hi);
    for (std::size_t i = first; i < last; ++i) record(i, make(slots[i].cursor), innermost);
  }
  // The same, only where nothing was recorded yet (or only the hole being
  // walked, which records later): a context that applies where no better
  // one was.
  template <typename Make>
  void record_if_none_in(std::size_t lo, std::size_t hi, Make make) {
    const auto [first, last] = within(lo, hi);
    for (std::size_t i = next_unrecorded(first); i < last; i = next_unrecorded(i + 1))
      record(i, make(slots[i].cursor), innermost);
  }

  Children children() const {
    if (innermost == Parents::NONE) return Children{std::nullopt};
    return Children{parents.tag(innermost).name};
  }

  void push(std::size_t p, std::string name) { innermost = parents.open(innermost, OpenTag{std::move(name), p}); }
  void pop() {
    if (innermost != Parents::NONE) innermost = parents.outer(innermost);
  }

  std::string slice(std::size_t from, std::size_t to) const { return std::string(text.substr(from, to - from)); }

  // Luau code from `from` up to `to`; markup the scanner finds is walked by
  // `markup`. After a lexer error, any "<" that may start a tag does. This
  // is not the compiler's `Walker`: that one parses markup and stops at the
  // first error, and half-typed markup must be walked on.
  void luau(std::size_t from, std::size_t to) { luau(from, to, Scanner(text.substr(0, to))); }

  // The same with the markup scanner in a given state (`scanner.source` is
  // the text cut at `to`).
  void luau(std::size_t from, std::size_t to, Scanner scanner) {
    const std::string_view stretch = text.substr(0, to);
    Lexer lexer(stretch);
    lexer.pos = from;
    while (auto next = lexer.next_token()) {
      if (!*next) {
        bytes(std::max(from, next->error().offset), to);
        return;
      }
      const Token token = **next;
      if (hole_depth == 0 && token.start > last_cursor()) return;
      if (scanner.feed(token, lexer)) scanner.resume(lexer, expression(token.start, to));
    }
  }

  // The byte-by-byte walk of Luau that no longer lexes.
  void bytes(std::size_t from, std::size_t to) {
    std::size_t i = from;
    while (i < to) {
      if (hole_depth == 0 && i > last_cursor()) return;
      if (text[i] == '<' && i + 1 < text.size()) {
        const auto c = static_cast<unsigned char>(text[i + 1]);
        if (is_ascii_letter(c) || c == '_' || c == '/' || c == '>') {
          i = expression(i, to);
          continue;
        }
      }
      ++i;
    }
  }

  // The hole whose `{` is at `o`; returns the offset after it.
  std::size_t hole(std::size_t o, std::size_t to) {
    const std::size_t e = search.end(o, to);
    const std::size_t open_at = innermost;
    // Markup starts at a `<`; Luau alone records nothing.
    const bool may_hold_markup = text.substr(o + 1, e - std::min(e, o + 1)).find('<') != std::string_view::npos;
    if (may_hold_markup && hole_depth < MAX_HOLE_DEPTH) {
      ++hole_depth;
      luau(o + 1, e);
      --hole_depth;
    }
    // The hole's own record, where what it holds recorded nothing.
    const auto [first, last] = within(o + 1, e);
    for (std::size_t i = next_unrecorded(first); i < last; i = next_unrecorded(i + 1))
      record(i, Hole{o + 1, e}, open_at);
    return std::min(e + 1, to);
  }

  // After the element or fragment is finished at `e`: whether the walk of
  // this markup expression goes on (elements opened inside it are still
  // open).
  bool goes_on(std::size_t depth) const { return parents.depth(innermost) > depth; }

  // A markup expression the Luau walk came to at `from`, kept in `spans`
  // when it is one at the top level.
  std::size_t expression(std::size_t from, std::size_t to) {
    if (hole_depth == 0) search.expression(from);
    const std::size_t end = markup(from, to);
    if (spans != nullptr && hole_depth == 0) spans->emplace_back(from, end);
    return end;
  }

  // One markup expression from `from`; returns the offset where it ended.
  std::size_t markup(std::size_t from, std::size_t to) {
    const std::size_t depth = parents.depth(innermost);
    std::size_t p = from;
    // Just after a "<" that named nothing: a cursor there is where a child's
    // name is being typed, whatever the rest of the line holds.
    std::optional<std::size_t> lone_lt_end;
    while (p < to) {
      record_if_none_in(p, p, [&](std::size_t) { return children(); });
      const std::string_view rest = text.substr(p, to - p);
      std::size_t e = 0;

      if (rest.starts_with("<!--")) {
        // The search starts at the "<", so "<!-->" is a whole comment.
        const std::size_t close = rest.find("-->");
        e = close == std::string_view::npos ? to : p + close + 3;
      } else if (rest.starts_with("</")) {
        std::size_t j = p + 2;
        while (j < to && is_name_char(static_cast<unsigned char>(text[j]))) ++j;
        // A "<" typed before "/>" or before a closing tag starts a child as
        // much as one typed at the end of a line.
        record_in(p + 1, p + 1, [&](std::size_t) { return TagName{"", p + 1, false}; });
        record_in(p + 2, j, [&](std::size_t c) { return TagName{slice(p + 2, c), p + 2, true}; });
        // Names are not compared: any closing tag closes the innermost.
        pop();
        const std::size_t gt = text.substr(j, to - j).find('>');
        e = gt == std::string_view::npos ? to : j + gt + 1;
        if (!goes_on(depth)) return e;
      } else if (rest[0] == '<') {
        std::size_t j = p + 1;
        while (j < to && is_name_char(static_cast<unsigned char>(text[j]))) ++j;
        record_in(p + 1, j, [&](std::size_t c) { return TagName{slice(p + 1, c), p + 1, false}; });
        if (j == p + 1) {
          if (j < to && text[j] == '>') {
            push(p, "");
            e = j + 1;
          } else {
            e = p + 1;  // a lone "<"
            lone_lt_end = e;
          }
          if (!goes_on(depth)) return e;
        } else {
          const auto tag = tag_inside(p, j, to);
          e = tag.end;
          if (!tag.opened && !goes_on(depth)) return e;
        }
      } else if (rest[0] == '{') {
        e = hole(p, to);
      } else {
        const std::size_t stop = rest.find_first_of("<{");
        const std::size_t r = stop == std::string_view::npos ? to : p + stop;
        record_in(lone_lt_end == p ? p + 1 : p, r, [&](std::size_t) { return children(); });
        e = std::max(p + 1, r);
      }
      p = e;
    }
    record_if_none_in(p, to, [&](std::size_t) { return children(); });
    return to;
  }

  struct TagEnd {
    std::size_t end;
    bool opened;  // ">" pushed the element: its children follow
  };

  // The inside of an opening tag whose name runs from `p` + 1 to `j`.
  TagEnd tag_inside(std::size_t p, std::size_t j, std::size_t to) {
    const std::string name = slice(p + 1, j);
    std::size_t w = j;
    while (true) {
      if (w >= to) {
        record_if_none_in(j + 1, to, [&](std::size_t) { return AttributeName{name, "", to}; });
        return {to, false};
      }
      const auto c = static_cast<unsigned char>(text[w]);
      if (c == '/' && w + 1 < to && text[w + 1] == '>') return {w + 2, false};
      if (c == '>') {
        push(p, name);
        return {w + 1, true};
      }
      if (tovix::whitespace::is_ascii_whitespace(c)) {
        ++w;
        record_in(w, w, [&](std::size_t c) { return AttributeName{name, "", c}; });
      } else if (c == '{') {
        w = hole(w, to);
      } else if (is_ascii_letter(c) || c == '_') {
        w = attribute(name, w, to);
      } else {
        w = utf8_text::next_boundary(text, w, to);
      }
    }
  }

  // An attribute whose name starts at `w`; returns where the tag walk goes on.
  std::size_t attribute(const std::string& element, std::size_t w, std::size_t to) {
    std::size_t a = w;
    while (a < to && is_name_char(static_cast<unsigned char>(text[a]))) ++a;
    record_in(w, a, [&](std::size_t c) { return AttributeName{element, slice(w, std::min(a, c)), w}; });
    std::size_t s = a;
    while (s < to && text[s] == ' ') ++s;
    if (s >= to || text[s] != '=') return a;  // no value: the spaces are walked as whitespace
    std::size_t v = s + 1;
    while (v < to && text[v] == ' ') ++v;
    if (v >= to) return to;
    const char first = text[v];
    if (first == '"' || first == '\'') {
      std::size_t k = v + 1;
      while (k < to && text[k] != first && text[k] != '\n') {
        k = text[k] == '\\' && k + 1 < to ? utf8_text::next_boundary(text, k + 1, to) : k + 1;
      }
      const std::size_t stop = std::min(k, to);
      record_in(v + 1, stop, [&](std::size_t) { return AttributeValue{element, slice(w, a)}; });
      return std::min(stop + 1, to);
    }
    if (first == '{') return hole(v, to);
    return v;
  }
};

// The walks for `cursors` (ascending and distinct), each group of them
// from the last resume before its cursors (from the start without one);
// answers in the cursors' order, their open elements in `parents`.
std::vector<Scans::At> walk(std::string_view text, std::span<const std::size_t> cursors,
                            std::span<const Resume> resumes, Parents& parents) {
  std::vector<Scans::At> out;
  out.reserve(cursors.size());
  std::size_t i = 0;
  while (i < cursors.size()) {
    // The first resume that a cursor here cannot start from, and the last
    // before it that it can.
    const auto next = std::ranges::lower_bound(resumes, cursors[i], {}, &Resume::offset);
    const Resume* from = next == resumes.begin() ? nullptr : &*std::prev(next);
    std::size_t j = i;
    while (j < cursors.size() && (next == resumes.end() || cursors[j] <= next->offset)) ++j;

    State state(text, parents);
    state.set_cursors(cursors.subspan(i, j - i));
    if (from == nullptr) {
      state.luau(0, text.size());
    } else {
      state.luau(from->offset, text.size(), Scanner(text, from->carried));
    }
    for (Slot& slot : state.slots) {
      if (slot.recorded) {
        out.push_back(Scans::At{std::move(*slot.recorded), slot.innermost});
      } else {
        out.push_back(Scans::At{Luau{}, Parents::NONE});
      }
    }
    i = j;
  }
  return out;
}

}  // namespace

std::size_t Parents::open(std::size_t innermost, OpenTag tag) {
  entries_.push_back(Entry{std::move(tag), innermost, depth(innermost) + 1});
  return entries_.size() - 1;
}

std::vector<OpenTag> Parents::stack(std::size_t innermost) const {
  std::vector<OpenTag> out;
  out.reserve(depth(innermost));
  for (std::size_t at = innermost; at != NONE; at = outer(at)) out.push_back(tag(at));
  std::ranges::reverse(out);
  return out;
}

Scans scan_all(std::string_view text, std::span<const std::size_t> cursors, std::span<const Resume> resumes) {
  std::vector<std::size_t> sorted(cursors.begin(), cursors.end());
  std::ranges::sort(sorted);
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  Parents parents;
  std::vector<Scans::At> found = walk(text, sorted, resumes, parents);
  std::vector<Scans::At> out;
  out.reserve(cursors.size());
  for (std::size_t cursor : cursors) out.push_back(found[std::ranges::lower_bound(sorted, cursor) - sorted.begin()]);
  return Scans(std::move(parents), std::move(out));
}

Scans scan_all(std::string_view text, std::span<const std::size_t> cursors) { return scan_all(text, cursors, {}); }

Scan scan(std::string_view text, std::size_t cursor, std::span<const Resume> resumes) {
  Parents parents;
  Scans::At at = std::move(walk(text, std::span<const std::size_t>(&cursor, 1), resumes, parents).front());
  return Scan{parents.stack(at.innermost), std::move(at.context)};
}

Scan scan(std::string_view text, std::size_t cursor) { return scan(text, cursor, {}); }

std::optional<std::size_t> luau_code(const Scan& at) {
  if (std::holds_alternative<Luau>(at.context)) return 0;
  if (const auto* hole = std::get_if<Hole>(&at.context)) return hole->start;
  return std::nullopt;
}

std::vector<std::pair<std::size_t, std::size_t>> markup_spans(std::string_view text,
                                                              const std::optional<Resume>& from) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  Parents parents;
  State state(text, parents);
  state.spans = &out;
  if (!from) {
    state.luau(0, text.size());
  } else if (from->offset <= text.size()) {
    state.luau(from->offset, text.size(), Scanner(text, from->carried));
  }
  return out;
}

std::vector<Resume> resumes(std::string_view text, std::span<const tovix::markup::walk::Markup> markup) {
  // By induction: while every expression so far ended where the parser
  // ended it, the scanner of this walk has been fed what the compiler's
  // was fed, so it reports the next expression where the compiler's did and
  // carries past it what that one carried.
  std::vector<Resume> out;
  out.reserve(markup.size());
  Parents parents;
  State state(text, parents);
  std::size_t walked = 0;  // where the last expression ended
  for (const tovix::markup::walk::Markup& m : markup) {
    if (m.start < walked || m.start >= m.end || m.end >= text.size()) break;
    walked = m.end;
    state.search.expression(m.start);
    if (state.markup(m.start, text.size()) != m.end || state.innermost != Parents::NONE) break;
    out.push_back(Resume{m.end, m.carried});
  }
  return out;
}

}  // namespace tovix_lsp::scan
