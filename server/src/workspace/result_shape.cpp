/*
 * Checks a forwarded request's JSON answer against the result shape the protocol gives its method,
 * before the answer goes to an editor. Small predicates over one JSON value (type tests, and the
 * `has`/`may` member checks) are built up through the `array_of` and `either` templates into one
 * predicate per result type. Positions and ranges are judged by `protocol::read_position` and
 * `read_range`. `SHAPES` maps each method name to its top-level predicate, and `fits` looks that
 * up, letting null and unknown methods through; `fits_item_list` checks only a completion answer's
 * outer frame. No state is shared: each predicate reads only its argument.
 */
#include "workspace/result_shape.h"

#include <algorithm>
#include <cstdint>

#include "workspace/protocol.h"

namespace tovix_lsp::result_shape {

namespace {

using json = nlohmann::json;
using Check = bool (*)(const json&);

bool string(const json& v) { return v.is_string(); }
bool boolean(const json& v) { return v.is_boolean(); }
bool integer(const json& v) { return v.is_number_integer(); }
bool object(const json& v) { return v.is_object(); }
bool array(const json& v) { return v.is_array(); }
// A parsed 5 may be held as unsigned or as signed, so both pass when not negative: -1 fails, and
// so does 1.0, which is not an integer type.
bool uinteger(const json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0); }

template <Check each>
bool array_of(const json& v) {
  // A non-array fails; an empty array passes, since `all_of` over nothing is true.
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const json& e) { return each(e); });
}

template <Check a, Check b>
bool either(const json& v) {
  // `b` runs only when `a` fails.
  return a(v) || b(v);
}

// `key` of the object `v` is present and passes `check`.
bool has(const json& v, const char* key, Check check) {
  // Unlike `may`, a member present as null fails here unless `check` itself accepts null, so a
  // required member cannot be null.
  const auto it = v.find(key);
  return it != v.end() && check(*it);
}
// `key` of the object `v` is absent, or passes `check`. A null counts as
// absent: servers write it for members they do not have, and editors read
// it so.
bool may(const json& v, const char* key, Check check) {
  // For example {"detail": null} and {} both pass `may(v, "detail", string)`, while {"detail": 3}
  // fails.
  const auto it = v.find(key);
  return it == v.end() || it->is_null() || check(*it);
}

// As the server reads positions and ranges everywhere else.
bool position(const json& v) { return protocol::read_position(v).has_value(); }
bool range(const json& v) { return protocol::read_range(v).has_value(); }
bool location(const json& v) { return v.is_object() && has(v, "uri", string) && has(v, "range", range); }
bool location_link(const json& v) {
  // Only the origin selection range may be left out; the target's three members are required.
  return v.is_object() && has(v, "targetUri", string) && has(v, "targetRange", range) &&
         has(v, "targetSelectionRange", range) && may(v, "originSelectionRange", range);
}

bool markup_content(const json& v) { return v.is_object() && has(v, "kind", string) && has(v, "value", string); }
// A string, or {"language", "value"}.
bool marked_string(const json& v) {
  return v.is_string() || (v.is_object() && has(v, "language", string) && has(v, "value", string));
}
// A `MarkupContent`'s "kind" must be a string, but its value is not compared to any set of kinds.
bool documentation(const json& v) { return v.is_string() || markup_content(v); }

bool command(const json& v) {
  return v.is_object() && has(v, "title", string) && has(v, "command", string) && may(v, "arguments", array);
}
bool text_edit(const json& v) { return v.is_object() && has(v, "range", range) && has(v, "newText", string); }
bool insert_replace_edit(const json& v) {
  return v.is_object() && has(v, "newText", string) && has(v, "insert", range) && has(v, "replace", range);
}

// TextEdit, or one with an "annotationId".
bool annotated_edit(const json& v) { return text_edit(v) && may(v, "annotationId", string); }
bool text_document_edit(const json& v) {
  // Each edit may carry an "annotationId"; the document's "version" may be absent or null.
  if (!v.is_object() || !has(v, "edits", array_of<annotated_edit>)) return false;
  const auto document = v.find("textDocument");
  return document != v.end() && document->is_object() && has(*document, "uri", string) &&
         may(*document, "version", integer);
}
// CreateFile, RenameFile, DeleteFile.
bool resource_operation(const json& v) {
  if (!v.is_object()) return false;
  // The "kind" decides which members are required; a string kind other than these three fails.
  const auto kind = v.find("kind");
  if (kind == v.end() || !kind->is_string()) return false;
  if (*kind == "rename") return has(v, "oldUri", string) && has(v, "newUri", string);
  return (*kind == "create" || *kind == "delete") && has(v, "uri", string);
}
bool document_change(const json& v) { return text_document_edit(v) || resource_operation(v); }
bool workspace_edit(const json& v) {
  if (!v.is_object()) return false;
  // Only the values of the "changes" map are checked, each as a `TextEdit` array; its keys are not
  // read.
  if (const auto changes = v.find("changes"); changes != v.end()) {
    if (!changes->is_object()) return false;
    for (const json& edits : *changes)
      if (!array_of<text_edit>(edits)) return false;
  }
  // "documentChanges" mixes document edits and file operations, element by element.
  return may(v, "documentChanges", array_of<document_change>) && may(v, "changeAnnotations", object);
}

// A rename's edit edits something: an answer that holds neither form is
// none (null says so).
bool rename(const json& v) { return workspace_edit(v) && (v.contains("changes") || v.contains("documentChanges")); }

// The captureless lambdas here and below convert to `Check`, so they can be passed where a plain
// function is.
bool hover(const json& v) {
  return v.is_object() &&
         has(v, "contents",
             [](const json& c) { return markup_content(c) || marked_string(c) || array_of<marked_string>(c); }) &&
         may(v, "range", range);
}

bool locations(const json& v) { return array_of<location>(v); }
// Location, Location[] or LocationLink[].
bool definition(const json& v) { return location(v) || array_of<location>(v) || array_of<location_link>(v); }

bool highlight(const json& v) { return v.is_object() && has(v, "range", range) && may(v, "kind", integer); }

// Only "label" is required; every other member is checked only when present and not null.
bool completion_item(const json& v) {
  return v.is_object() && has(v, "label", string) && may(v, "kind", integer) && may(v, "detail", string) &&
         may(v, "documentation", documentation) && may(v, "sortText", string) && may(v, "filterText", string) &&
         may(v, "insertText", string) && may(v, "insertTextFormat", integer) &&
         may(v, "textEdit", either<text_edit, insert_replace_edit>) &&
         may(v, "additionalTextEdits", array_of<text_edit>) && may(v, "command", command) &&
         may(v, "labelDetails",
             [](const json& d) {
               return d.is_object() && may(d, "detail", string) && may(d, "description", string);
             }) &&
         may(v, "tags", array_of<integer>) && may(v, "commitCharacters", array_of<string>) &&
         may(v, "preselect", boolean) && may(v, "deprecated", boolean);
}
// CompletionItem[] or CompletionList. A list without "isIncomplete" is
// read as complete by every editor, as by us.
bool completion(const json& v) {
  // The array form is checked item by item, the same as the list's "items".
  if (v.is_array()) return array_of<completion_item>(v);
  return v.is_object() && may(v, "isIncomplete", boolean) && has(v, "items", array_of<completion_item>) &&
         may(v, "itemDefaults", object);
}

bool parameter_information(const json& v) {
  return v.is_object() &&
         has(v, "label",
             [](const json& l) {
               // A parameter label is its text or its [start, end] offsets in the signature's
               // label: [3, 7] passes, while [3] and [3, -1] fail. The two offsets are not
               // compared with each other.
               return l.is_string() || (l.is_array() && l.size() == 2 && uinteger(l[0]) && uinteger(l[1]));
             }) &&
         may(v, "documentation", documentation);
}
bool signature_information(const json& v) {
  return v.is_object() && has(v, "label", string) && may(v, "documentation", documentation) &&
         may(v, "parameters", array_of<parameter_information>) && may(v, "activeParameter", uinteger);
}
bool signature_help(const json& v) {
  return v.is_object() && has(v, "signatures", array_of<signature_information>) &&
         may(v, "activeSignature", uinteger) && may(v, "activeParameter", uinteger);
}

bool label_part(const json& v) {
  return v.is_object() && has(v, "value", string) && may(v, "tooltip", documentation) && may(v, "location", location) &&
         may(v, "command", command);
}
bool inlay_hint(const json& v) {
  // The label is either plain text or parts, each of which may carry its own location and command.
  return v.is_object() && has(v, "position", position) && has(v, "label", either<string, array_of<label_part>>) &&
         may(v, "kind", integer) && may(v, "textEdits", array_of<text_edit>) && may(v, "tooltip", documentation) &&
         may(v, "paddingLeft", boolean) && may(v, "paddingRight", boolean);
}

bool folding_range(const json& v) {
  return v.is_object() && has(v, "startLine", uinteger) && has(v, "endLine", uinteger) &&
         may(v, "startCharacter", uinteger) && may(v, "endCharacter", uinteger) && may(v, "kind", string) &&
         may(v, "collapsedText", string);
}

// Its chain of parents is walked, not recursed into: it may be long.
bool selection_range(const json& v) {
  // The walk ends only where "parent" is absent. A parent that is present, null included, must
  // itself be an object with a range.
  for (const json* at = &v;;) {
    if (!at->is_object() || !has(*at, "range", range)) return false;
    const auto parent = at->find("parent");
    if (parent == at->end()) return true;
    at = &*parent;
  }
}

bool diagnostic(const json& v) {
  return v.is_object() && has(v, "range", range) && has(v, "message", string) && may(v, "severity", integer) &&
         may(v, "source", string);
}
bool code_action(const json& v) {
  return v.is_object() && has(v, "title", string) && may(v, "kind", string) &&
         may(v, "diagnostics", array_of<diagnostic>) && may(v, "isPreferred", boolean) &&
         may(v, "disabled", [](const json& d) { return d.is_object() && has(d, "reason", string); }) &&
         may(v, "edit", workspace_edit) && may(v, "command", command);
}
// A Command has a string "command"; a CodeAction's "command" is a Command.
bool command_or_action(const json& v) {
  // `&&` binds before `?:`. A `Command`'s "command" is a string, while a `CodeAction`'s is an
  // object, so the string case picks `command`. A non-object goes to `code_action`, which fails
  // it.
  return v.is_object() && has(v, "command", string) ? command(v) : code_action(v);
}

// Range, {range, placeholder} or {defaultBehavior}.
bool prepare_rename(const json& v) {
  // A bare range is tried first. An object carrying "defaultBehavior" is judged only on that
  // member being a boolean; any other object needs both a range and a placeholder.
  if (range(v)) return true;
  if (!v.is_object()) return false;
  if (v.contains("defaultBehavior")) return has(v, "defaultBehavior", boolean);
  return has(v, "range", range) && has(v, "placeholder", string);
}

// Every request forwarded to the child, with the shape of its result.
struct Row {
  // Matched exactly against the request's method name.
  std::string_view method;
  Check check;
};
// Methods missing from this table pass any result. Type definition shares the definition shape.
constexpr Row SHAPES[] = {
    {"textDocument/hover", hover},
    {"textDocument/definition", definition},
    {"textDocument/typeDefinition", definition},
    {"textDocument/references", locations},
    {"textDocument/documentHighlight", array_of<highlight>},
    {"textDocument/completion", completion},
    {"textDocument/signatureHelp", signature_help},
    {"textDocument/inlayHint", array_of<inlay_hint>},
    {"textDocument/foldingRange", array_of<folding_range>},
    {"textDocument/selectionRange", array_of<selection_range>},
    {"textDocument/codeAction", array_of<command_or_action>},
    {"textDocument/prepareRename", prepare_rename},
    {"textDocument/rename", rename},
};

const Row* row(std::string_view method) {
  // A linear search, comparing each row's `method` through the member projection.
  const auto found = std::ranges::find(SHAPES, method, &Row::method);
  // The pointer refers into the static table, so it stays valid for the life of the program.
  return found == std::end(SHAPES) ? nullptr : found;
}

}  // namespace

bool fits_item_list(const json& result) {
  // The items' contents are not checked: [{}] and {"items": []} pass, while [1] fails.
  if (result.is_null()) return true;
  return array_of<object>(result) || (result.is_object() && has(result, "items", array_of<object>));
}

bool fits(std::string_view method, const json& result) {
  // Null passes before the table is consulted, whatever the method.
  if (result.is_null()) return true;
  const Row* shape = row(method);
  // An unknown method has nothing to check against, so its answer passes.
  return shape == nullptr || shape->check(result);
}

}  // namespace tovix_lsp::result_shape
