#pragma once

// Whether the child's answer to a forwarded request has the shape the
// protocol gives that request's result. Editors read these answers
// trusting their shape (a hover's "contents", a completion item's string
// "label"), so one that is not of it must never reach them. Only what
// editors rely on is checked: required members and their JSON types, and
// the types of the optional members they read (a null one is as absent).

#include <string_view>

#include <nlohmann/json.hpp>

namespace tovix_lsp::result_shape {

// Whether `result` is of the shape of `method`'s result. Null always is;
// anything is for a method the table does not know. Linear in the size of
// `result`, and never recursive past a fixed depth.
[[nodiscard]] bool fits(std::string_view method, const nlohmann::json& result);

// Whether a completion answer has the frame of one, whatever its items
// hold: null, a list of objects, or an object whose "items" is one. What
// reads it item by item takes what it can of each.
[[nodiscard]] bool fits_item_list(const nlohmann::json& result);

}  // namespace tovix_lsp::result_shape
