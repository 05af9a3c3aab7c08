/*
 * Counts the bytes the lexer reads by catching its scanning entries through linker `--wrap`
 * symbols. Each wrap_ function calls its real_ counterpart and adds what that call read to one
 * shared atomic total. `lexed_bytes` returns that total. Nothing here resets it, so a test
 * compares two readings taken before and after the work it measures.
 */
#include "lexer_work.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

#include "tovix/lexer.h"

namespace {

using tovix::lexer::BracePair;
using tovix::lexer::Lexer;
using tovix::lexer::LexError;

// Every wrapper adds to this one total; it is atomic so that lexing on several threads can add to
// it without a lock.
std::atomic<std::size_t> lexed{0};

// Counts how far `lexer` moved while `read` ran.
template <typename Read>
auto counted(Lexer& lexer, Read read) {
  const std::size_t from = lexer.pos;
  auto result = read();
  // Only forward movement counts. If `pos` stays put or moves back, nothing is added, which also
  // keeps the unsigned difference from wrapping around.
  if (lexer.pos > from) lexed.fetch_add(lexer.pos - from);
  return result;
}

}  // namespace

// The lexer's own entries, under the names `--wrap` gives them (a member's
// object is its first argument), and the wrappers the other code reaches.
std::uint8_t real_scan_one(Lexer*) __asm__("__real__ZN5tovix5lexer5Lexer8scan_oneEv");
std::uint8_t wrap_scan_one(Lexer*) __asm__("__wrap__ZN5tovix5lexer5Lexer8scan_oneEv");
std::expected<void, LexError> real_braces(Lexer*,
                                          std::size_t) __asm__("__real__ZN5tovix5lexer5Lexer20scan_balanced_bracesEm");
std::expected<void, LexError> wrap_braces(Lexer*,
                                          std::size_t) __asm__("__wrap__ZN5tovix5lexer5Lexer20scan_balanced_bracesEm");
std::expected<void, LexError> real_noted_braces(Lexer*, std::size_t, std::vector<BracePair>&) __asm__(
    "__real__ZN5tovix5lexer5Lexer20scan_balanced_bracesEmRSt6vectorINS0_9BracePairESaIS3_EE");
std::expected<void, LexError> wrap_noted_braces(Lexer*, std::size_t, std::vector<BracePair>&) __asm__(
    "__wrap__ZN5tovix5lexer5Lexer20scan_balanced_bracesEmRSt6vectorINS0_9BracePairESaIS3_EE");
std::expected<bool, LexError> real_braces_unless_markup(Lexer*, std::size_t) __asm__(
    "__real__ZN5tovix5lexer5Lexer34scan_balanced_braces_unless_markupEm");
std::expected<bool, LexError> wrap_braces_unless_markup(Lexer*, std::size_t) __asm__(
    "__wrap__ZN5tovix5lexer5Lexer34scan_balanced_braces_unless_markupEm");
std::expected<std::size_t, LexError> real_matching_brace(std::string_view, std::size_t) __asm__(
    "__real__ZN5tovix5lexer19find_matching_braceESt17basic_string_viewIcSt11char_traitsIcEEm");
std::expected<std::size_t, LexError> wrap_matching_brace(std::string_view, std::size_t) __asm__(
    "__wrap__ZN5tovix5lexer19find_matching_braceESt17basic_string_viewIcSt11char_traitsIcEEm");

std::uint8_t wrap_scan_one(Lexer* lexer) {
  return counted(*lexer, [&] { return real_scan_one(lexer); });
}

std::expected<void, LexError> wrap_braces(Lexer* lexer, std::size_t report) {
  return counted(*lexer, [&] { return real_braces(lexer, report); });
}

std::expected<void, LexError> wrap_noted_braces(Lexer* lexer, std::size_t report, std::vector<BracePair>& notes) {
  return counted(*lexer, [&] { return real_noted_braces(lexer, report, notes); });
}

std::expected<bool, LexError> wrap_braces_unless_markup(Lexer* lexer, std::size_t report) {
  return counted(*lexer, [&] { return real_braces_unless_markup(lexer, report); });
}

std::expected<std::size_t, LexError> wrap_matching_brace(std::string_view source, std::size_t open) {
  // A free function with no `Lexer`, so its span is worked out from the result instead of from a
  // moved position.
  auto close = real_matching_brace(source, open);
  // It reads from just after `open` to its `}`, or to the end when there is none.
  const std::size_t end = close ? *close + 1 : source.size();
  // With `open` = 10 and the match at 14, `end` is 15 and 5 bytes are added, both braces included.
  // The check adds nothing when `open` is at or past the end of the source.
  if (end > open) lexed.fetch_add(end - open);
  return close;
}

namespace tovix_lsp::testing_support {

std::size_t lexed_bytes() { return lexed.load(); }

}  // namespace tovix_lsp::testing_support
