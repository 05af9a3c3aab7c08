#pragma once

// The bytes the lexer has read for callers outside it, as tokens
// (`Lexer::next_token`) and as brace scans: the work a walk over text does,
// counted rather than timed. The test binary is linked so that these entries
// of the lexer reach it through counting wrappers (`--wrap`, in
// server/CMakeLists.txt; the wrappers are in lexer_work.cpp).

#include <cstddef>

namespace tovix_lsp::testing_support {

[[nodiscard]] std::size_t lexed_bytes();

}  // namespace tovix_lsp::testing_support
