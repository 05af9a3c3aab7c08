#pragma once

// What a server wrote to its output, split into its messages' bodies, for
// the tests that hand it a string to write to.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tovix_lsp::testing {

// The body of each framed message in `wire`, in order.
inline std::vector<nlohmann::json> framed_bodies(const std::string& wire) {
  std::vector<nlohmann::json> out;
  for (std::size_t pos = 0; pos < wire.size();) {
    const auto end = wire.find("\r\n\r\n", pos);
    const std::size_t length = std::stoul(wire.substr(pos + 16, end - pos - 16));
    out.push_back(nlohmann::json::parse(wire.substr(end + 4, length)));
    pos = end + 4 + length;
  }
  return out;
}

}  // namespace tovix_lsp::testing
