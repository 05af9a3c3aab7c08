#include "core/sync.h"

#include <cstdint>
#include <string>
#include <utility>

#include "core/server.h"
#include "workspace/project.h"

namespace tovix_lsp::sync {

using json = nlohmann::json;

namespace {

// The file a URI names, as the user knows it.
std::string file_of(const std::string& uri) {
  const auto path = project::uri_to_path(uri);
  return path ? path->string() : uri;
}

// Keeps the document at `uri` as too large, forgetting what was known of
// it, and tells the user `why` in words that name it.
void too_large(server::Server& server, const std::string& uri, const std::string& why) {
  if (auto* open = server.documents.get(uri)) {
    server.close_in_child(*open);
    // Its diagnostics speak of a text no longer followed.
    server.send(jsonrpc::build::notification("textDocument/publishDiagnostics",
                                             {{"diagnostics", json::array()}, {"uri", uri}}));
  }
  server.documents.keep_too_large(uri);
  server.send(jsonrpc::build::notification(
      "window/showMessage",
      {{"message", "tovix-lsp takes files of up to " + std::to_string(jsonrpc::MAX_DOCUMENT >> 20) + " MiB (" +
                       std::to_string(jsonrpc::MAX_DOCUMENT) + " bytes); " + file_of(uri) + " " + why +
                       ", so it gets no diagnostics or answers."},
       {"type", 2}}));
}

}  // namespace

void did_open(server::Server& server, protocol::TextDocumentItem params) {
  if (params.text.size() > jsonrpc::MAX_DOCUMENT)
    return too_large(server, params.uri, "is " + std::to_string(params.text.size()) + " bytes");
  auto& open = server.documents.open(std::move(params.uri), std::move(params.text), params.version);
  server.recompile(open);
}

void did_change(server::Server& server, protocol::DidChangeTextDocumentParams params) {
  // Its edits are not followed: the user was told so when it was opened.
  if (server.documents.too_large(params.uri)) return;
  auto* open = server.documents.get(params.uri);
  const auto& changes = params.changes.get_ref<const json::array_t&>();
  if (open == nullptr || !open->document.change(params.version, changes))
    server.log(1, "lost track of an edit — reopen the file to resynchronise");
  if (open == nullptr) return;
  if (const std::size_t size = open->document.text().size(); size > jsonrpc::MAX_DOCUMENT)
    return too_large(server, params.uri,
                     "is now " + std::to_string(size) + " bytes; once it is smaller, close it and open it again");
  // The changes that did apply changed the text: its diagnostics follow it.
  // A burst of edits arrives here folded into one notification, so the text
  // is analysed and handed to the child once per burst.
  server.analyse(*open);
}

void did_save(server::Server& server, protocol::TextDocumentIdentifier params) {
  if (auto* open = server.documents.get(params.uri)) server.recompile(*open);
}

void did_close(server::Server& server, protocol::TextDocumentIdentifier params) {
  if (auto* open = server.documents.get(params.uri)) server.close_in_child(*open);
  server.documents.close(params.uri);
  server.send(jsonrpc::build::notification("textDocument/publishDiagnostics",
                                           {{"diagnostics", json::array()}, {"uri", params.uri}}));
}

bool refused(server::Server& server, const events::EditorRefused& message) {
  if (message.uri.empty()) return false;
  // Its text's own size when that is past the limit; otherwise the text is
  // within it and only the rest of its message is too large.
  const std::size_t text = message.text_length.value_or(0);
  const bool sized = text > jsonrpc::MAX_DOCUMENT;
  if (message.method == "textDocument/didOpen") {
    too_large(server, message.uri,
              sized ? "is " + std::to_string(text) + " bytes"
                    : "came in a message of " + std::to_string(message.length) + " bytes");
    return true;
  }
  if (message.method != "textDocument/didChange") return false;
  if (server.documents.too_large(message.uri)) return true;
  if (server.documents.get(message.uri) == nullptr) return false;
  too_large(server, message.uri,
            (sized ? "was sent edits of " + std::to_string(text) + " bytes"
                   : "was sent an edit in a message of " + std::to_string(message.length) + " bytes") +
                "; once it is smaller, close it and open it again");
  return true;
}

void watched_files_changed(server::Server& server, json params) {
  server.projects.clear();
  for (const std::string& uri : server.documents.uris()) server.recompile(*server.documents.get(uri));
  // A child that is still starting reads the files itself when it is ready.
  server.child.notify("workspace/didChangeWatchedFiles", std::move(params));
}

void watch_settings_files(server::Server& server) {
  static const json::json_pointer DYNAMIC("/capabilities/workspace/didChangeWatchedFiles/dynamicRegistration");
  const json& params = server.init_params;
  if (server.settings_watch_asked || !params.is_object() || !params.contains(DYNAMIC) || params.at(DYNAMIC) != true)
    return;
  server.settings_watch_asked = true;
  const std::int64_t id = server.next_id++;
  server.registrations.insert(id);
  // An id of our own: an editor keeps its watchers by id, and luau-lsp's
  // registrations, relayed, must not replace this one or be replaced by it.
  const json registration = {
      {"id", SETTINGS_WATCH_ID},
      {"method", "workspace/didChangeWatchedFiles"},
      {"registerOptions", {{"watchers", {{{"globPattern", "**/tovix.toml"}}}}}},
  };
  server.send(jsonrpc::build::request(id, "client/registerCapability", {{"registrations", {registration}}}));
}

std::optional<std::string_view> changed_document(const json& message) {
  if (!message.is_object() || message.contains("id")) return std::nullopt;
  const auto method = message.find("method");
  if (method == message.end() || *method != "textDocument/didChange") return std::nullopt;
  const json* params = protocol::member(message, "params");
  const json* document = params ? protocol::member(*params, "textDocument") : nullptr;
  const json* uri = document ? protocol::member(*document, "uri") : nullptr;
  if (uri == nullptr || !uri->is_string()) return std::nullopt;
  return std::string_view(uri->get_ref<const std::string&>());
}

void fold_change(json& into, json&& later) {
  json& params = into["params"];
  json& changes = params["contentChanges"];
  if (!changes.is_array()) changes = json::array();
  json& more = later["params"]["contentChanges"];
  if (more.is_array())
    for (json& change : more) changes.push_back(std::move(change));
  params["textDocument"] = std::move(later["params"]["textDocument"]);
}

}  // namespace tovix_lsp::sync
