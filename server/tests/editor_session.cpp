#include "editor_session.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "workspace/document.h"
#include "workspace/project.h"

namespace tovix_lsp::testing {

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Responses carry an id but no method, and notifications carry a method but no id; only a message
// with both needs an answer.
bool is_request(const json& m) { return m.contains("id") && m.contains("method"); }

// Used when `SessionOptions::initialize` is null; both the root and the single workspace folder
// point at the session's folder.
json default_initialize(const std::string& root) {
  return {
      {"processId", nullptr},
      {"rootUri", root},
      {"workspaceFolders", {{{"uri", root}, {"name", "project"}}}},
      {"capabilities",
       {{"general", {{"positionEncodings", {"utf-8", "utf-16"}}}},
        {"workspace", {{"configuration", true}, {"applyEdit", true}, {"workspaceEdit", {{"documentChanges", true}}}}},
        {"textDocument",
         {{"completion", {{"completionItem", {{"snippetSupport", true}}}}},
          {"hover", {{"contentFormat", {"markdown", "plaintext"}}}},
          {"rename", {{"prepareSupport", true}}}}}}}};
}

}  // namespace

// The order of initialisation depends on the order of declaration. `auto_answer`, a public member
// declared first, reads `options` before it is moved. `tree_` exists before `dir_` asks for its
// root, and `dir_` reads `options_` only after the move.
EditorSession::EditorSession(SessionOptions options)
    : auto_answer(options.auto_answer),
      options_(std::move(options)),
      dir_(options_.folder.empty() ? tree_.root() : options_.folder),
      lsp_(TOVIX_LSP_BINARY, {"--stdio"}, options_.env) {
  if (options_.start) start();
}

// `ended_` tells whether the test already ended the server through `shutdown_and_exit` or
// `close_input`, so a second shutdown is never sent to a finished process.
EditorSession::~EditorSession() {
  if (!ended_) shutdown_and_exit();
  // However the test ended the server, a sanitizer's report fails it.
  if (const auto report = lsp_.sanitizer_report()) ADD_FAILURE() << "the server's standard error:\n" << *report;
}

std::string EditorSession::uri(const std::string& name) const { return project::path_to_uri(dir() / name); }

// Only the extension changes. For example, "ui/b.tovix" gives the URI of `dir()/ui/b.luau`.
std::string EditorSession::generated_uri(const std::string& name) const {
  return project::path_to_uri((dir() / name).replace_extension(".luau"));
}

json EditorSession::start() {
  json params = options_.initialize.is_null() ? default_initialize(project::path_to_uri(dir())) : options_.initialize;
  json answer = request("initialize", std::move(params));
  notify("initialized", json::object());
  return answer;
}

// `next_id_` starts at 1000 and is incremented first, so the first request gets id 1001.
int EditorSession::send_request(const std::string& method, json params) {
  const int id = ++next_id_;
  lsp_.send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  return id;
}

void EditorSession::notify(const std::string& method, json params) {
  lsp_.send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

void EditorSession::respond(const json& id, json result) {
  lsp_.send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void EditorSession::respond_error(const json& id, int code, const std::string& message) {
  lsp_.send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// Blocks until the matching response is taken, and gives null if none comes before the timeout.
json EditorSession::request(const std::string& method, json params) {
  return response(send_request(method, std::move(params)));
}

// `value` gives null both for an error answer and for a missing answer; the error is still
// recorded as a failure.
json EditorSession::result(const std::string& method, json params) {
  json answer = request(method, std::move(params));
  EXPECT_FALSE(answer.contains("error")) << method << ": " << answer.dump();
  return answer.value("result", json());
}

// The deadline is checked only after each answer, so the request is always sent at least once. The
// 10 ms pump between tries also lets pending server requests be auto-answered.
json EditorSession::result_when(const std::string& method, const json& params,
                                const std::function<bool(const json&)>& wanted, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    json got = result(method, params);
    if (wanted(got)) return got;
    if (Clock::now() >= deadline) {
      ADD_FAILURE() << method << " never gave the result wanted; the last: " << got.dump();
      return got;
    }
    pump(std::chrono::milliseconds(10));
  }
}

// The check for no method keeps a server-to-editor request that happens to share the id from being
// taken as the response.
json EditorSession::response(int id) {
  auto answer = wait_for([&](const json& m) { return !m.contains("method") && m.value("id", json()) == id; });
  return answer ? *answer : json();
}

std::string EditorSession::open(const std::string& name, const std::string& text, int version) {
  const std::string document = uri(name);
  notify("textDocument/didOpen",
         {{"textDocument", {{"uri", document}, {"languageId", "tovix"}, {"version", version}, {"text", text}}}});
  return document;
}

void EditorSession::change(const std::string& uri, const std::string& text, int version) {
  notify("textDocument/didChange",
         {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", json::array({{{"text", text}}})}});
}

void EditorSession::close(const std::string& uri) {
  notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
}

json EditorSession::at(const std::string& uri, const json& position) {
  return {{"textDocument", {{"uri", uri}}}, {"position", position}};
}

// `json::parse` here throws on a body that is not JSON. The auto-answer goes out before the
// message is stored, so the server is not kept waiting on a request that no test awaits.
bool EditorSession::receive_one(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return false;
  auto text = lsp_.receive_text(left);
  if (!text) return false;
  json message = json::parse(*text);
  if (auto_answer && is_request(message)) {
    if (message.at("method") == "workspace/configuration")
      respond(message.at("id"), configuration_answer(message));
    else if (message.at("method") == "workspace/applyEdit")
      respond(message.at("id"), {{"applied", true}});
    else
      respond(message.at("id"), nullptr);
  }
  seen_.push_back({std::move(message), std::move(*text), false});
  return true;
}

// The returned pointer points into `seen_` and becomes invalid at the next `push_back`, so callers
// copy from it at once. `next` is not reset after a receive, so each call checks each message only
// once.
EditorSession::Seen* EditorSession::take(const std::function<bool(const json&)>& wanted, std::size_t from,
                                         std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::size_t next = from;
  for (;;) {
    for (; next < seen_.size(); ++next) {
      Seen& each = seen_[next];
      if (!each.taken && wanted(each.message)) {
        each.taken = true;
        return &each;
      }
    }
    if (!receive_one(deadline)) {
      ADD_FAILURE() << "the awaited message did not come; stderr of the server:\n" << lsp_.stderr_text();
      return nullptr;
    }
  }
}

// Scans from index 0, so a matching message that arrived earlier and is still untaken is found
// without waiting.
std::optional<json> EditorSession::wait_for(const std::function<bool(const json&)>& wanted,
                                            std::chrono::milliseconds timeout) {
  const Seen* found = take(wanted, 0, timeout);
  if (!found) return std::nullopt;
  return found->message;
}

std::optional<std::string> EditorSession::text_of(const std::function<bool(const json&)>& wanted, std::size_t from,
                                                  std::chrono::milliseconds timeout) {
  const Seen* found = take(wanted, from, timeout);
  if (!found) return std::nullopt;
  return found->text;
}

// Publishes for `uri` that fail `wanted` stay untaken. With `wanted` null, the first untaken
// publish for the uri is taken.
std::optional<json> EditorSession::diagnostics(const std::string& uri,
                                               const std::function<bool(const json& list)>& wanted) {
  auto message = wait_for([&](const json& m) {
    return m.value("method", "") == "textDocument/publishDiagnostics" && m.at("params").at("uri") == uri &&
           (!wanted || wanted(m.at("params").at("diagnostics")));
  });
  if (!message) return std::nullopt;
  return message->at("params").at("diagnostics");
}

std::optional<json> EditorSession::log_line(const std::string& text) {
  return wait_for([&](const json& m) {
    return m.value("method", "") == "window/logMessage" && m.at("params").at("message") == "tovix: " + text;
  });
}

// Counts only what has already been received, including messages that were taken; nothing is read
// from the server here.
std::size_t EditorSession::logged(const std::string& text) const {
  std::size_t n = 0;
  for (const Seen& each : seen_) {
    const json& m = each.message;
    n += m.value("method", "") == "window/logMessage" && m.at("params").at("message") == "tovix: " + text;
  }
  return n;
}

std::optional<json> EditorSession::server_request(const std::string& method) {
  return wait_for([&](const json& m) { return is_request(m) && m.at("method") == method; });
}

// Each `receive_one` waits for whatever time is left, so the loop ends at the first silence that
// lasts until the deadline.
void EditorSession::pump(std::chrono::milliseconds for_at_most) {
  const auto deadline = Clock::now() + for_at_most;
  while (receive_one(deadline)) {
  }
}

// Relies on the server handling messages in the order it receives them, so the answer comes after
// everything sent before this request.
void EditorSession::settle() {
  // Unusable params: answered null at once, after everything sent before.
  (void)request("tovix/closingTag", json::object());
}

std::vector<json> EditorSession::history() const {
  std::vector<json> out;
  for (const Seen& each : seen_) out.push_back(each.message);
  return out;
}

std::optional<std::size_t> EditorSession::index_of(const std::function<bool(const json&)>& wanted) const {
  for (std::size_t i = 0; i < seen_.size(); ++i)
    if (wanted(seen_[i].message)) return i;
  return std::nullopt;
}

// The answer has one entry per item, in the same order. For example, the sections "tovix" and
// "other" give `[options_.tovix, null]`. Missing params, or items that are not an array, give an
// empty array.
json EditorSession::configuration_answer(const json& request) const {
  json answer = json::array();
  const json* items = request.contains("params") ? &request.at("params").at("items") : nullptr;
  if (!items || !items->is_array()) return answer;
  for (const json& item : *items) {
    const std::string section = item.value("section", "");
    if (section == "luau-lsp")
      answer.push_back(options_.luau_lsp);
    else if (section == "tovix")
      answer.push_back(options_.tovix);
    else
      answer.push_back(nullptr);
  }
  return answer;
}

// `ended_` is set before anything is sent, so the destructor does not repeat this even if the
// request times out.
int EditorSession::shutdown_and_exit() {
  ended_ = true;
  (void)request("shutdown", nullptr);
  notify("exit", nullptr);
  return end();
}

int EditorSession::close_input() {
  ended_ = true;
  return end();
}

// After `wait`, the output is drained with a zero timeout. Parsing here does not throw, so a body
// that is not JSON is skipped.
int EditorSession::end() {
  lsp_.close_stdin();
  // The server's output is read until it ends (a server left blocked
  // writing would never end), and what came meanwhile joins the history.
  const int status = lsp_.wait(PATIENCE);
  while (auto text = lsp_.receive_text(std::chrono::milliseconds(0))) {
    json message = json::parse(*text, nullptr, false);
    if (!message.is_discarded()) seen_.push_back({std::move(message), std::move(*text), false});
  }
  return status;
}

// Linux only: each thread of the server lists its children in its own `children` file. The
// `error_code` turns a server that has ended into an empty list instead of an exception.
std::vector<int> EditorSession::children() const {
  std::vector<int> out;
  const std::filesystem::path tasks = "/proc/" + std::to_string(lsp_.pid()) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream list(task.path() / "children");
    int pid = 0;
    while (list >> pid) out.push_back(pid);
  }
  return out;
}

// `getline` sets eof only for a last line with no trailing newline. That line is left out, and
// lines that do not parse are dropped.
std::vector<json> StandInRecord::lines() const {
  std::vector<json> out;
  std::ifstream in(path_);
  std::string line;
  while (std::getline(in, line)) {
    // A line still being written is read on the next look.
    if (in.eof()) break;
    json value = json::parse(line, nullptr, false);
    if (!value.is_discarded()) out.push_back(std::move(value));
  }
  return out;
}

std::vector<json> StandInRecord::of(const std::string& method) const {
  std::vector<json> out;
  for (json& line : lines())
    if (line.value("method", "") == method) out.push_back(std::move(line));
  return out;
}

// `found` holds a copy, because the vector passed to the callback is rebuilt on every poll.
std::optional<json> StandInRecord::wait_for(EditorSession& session, const std::function<bool(const json&)>& wanted,
                                            std::size_t from, std::chrono::milliseconds timeout) const {
  std::optional<json> found;
  (void)wait_until(
      session,
      [&](const std::vector<json>& all) {
        for (std::size_t i = from; i < all.size(); ++i) {
          if (wanted(all[i])) {
            found = all[i];
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

// `done` is evaluated before the deadline check, so the file is always looked at at least once.
// The file is read again in full on each 5 ms round.
bool StandInRecord::wait_until(EditorSession& session, const std::function<bool(const std::vector<json>&)>& done,
                               std::chrono::milliseconds timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (done(lines())) return true;
    if (Clock::now() > deadline) {
      ADD_FAILURE() << "the stand-in never recorded the awaited message";
      return false;
    }
    session.pump(std::chrono::milliseconds(5));
  }
}

// A child's first line is the only one with both `argv` and `pid`.
std::vector<int> StandInRecord::pids() const {
  std::vector<int> out;
  for (const json& line : lines())
    if (line.contains("argv") && line.contains("pid")) out.push_back(line.at("pid").get<int>());
  return out;
}

json position_of(std::string_view text, std::size_t offset) {
  std::size_t line = 0;
  std::size_t character = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') {
      ++line;
      character = 0;
    } else if ((byte & 0xC0) != 0x80) {
      character += byte >= 0xF0 ? 2 : 1;
    }
  }
  return {{"character", character}, {"line", line}};
}

json range_of(std::string_view text, std::size_t start, std::size_t end) {
  return {{"end", position_of(text, end)}, {"start", position_of(text, start)}};
}

// Edits are applied from the last start to the first, so each replacement leaves the earlier byte
// offsets valid. `limit` is the start of the edit applied just before. For [1,3)→"Y" and
// [0,2)→"X", the limit becomes 1, and the end 2 is greater than it, which gives "?".
std::string applied(std::string_view text, const json& edits) {
  const document::Document document("file:///applied", std::string(text), 1);
  std::vector<std::pair<line_index::ByteRange, std::string>> spans;
  for (const json& edit : edits) {
    const auto range = document.byte_range(edit.value("range", json()));
    if (!range || !edit.value("newText", json()).is_string()) return "?";
    spans.emplace_back(*range, edit.at("newText").get<std::string>());
  }
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first.start > b.first.start; });
  std::string out(text);
  std::size_t limit = out.size();
  for (const auto& [range, new_text] : spans) {
    if (range.end > limit) return "?";
    out.replace(range.start, range.end - range.start, new_text);
    limit = range.start;
  }
  return out;
}

bool method_is(const nlohmann::json& m, std::string_view method) { return m.value("method", "") == method; }

// The search goes on from `at + 1`, so occurrences may overlap. For example, "aa" with nth 1 in
// "aaa" starts at byte 1.
nlohmann::json range_in(std::string_view text, std::string_view needle, std::size_t nth) {
  std::size_t at = text.find(needle);
  for (std::size_t i = 0; i < nth && at != std::string_view::npos; ++i) at = text.find(needle, at + 1);
  EXPECT_NE(at, std::string_view::npos) << needle;
  return range_of(text, at, at + needle.size());
}

nlohmann::json location(const std::string& uri, const nlohmann::json& range) {
  return {{"range", range}, {"uri", uri}};
}

// "tovix: " is joined to the prefix once, when the matcher is built.
std::function<bool(const nlohmann::json&)> log_starting(std::string prefix) {
  return [prefix = "tovix: " + std::move(prefix)](const nlohmann::json& m) {
    return method_is(m, "window/logMessage") && m.at("params").value("message", "").starts_with(prefix);
  };
}

// Only HOME is set in the server's environment. The `luauLsp.path` setting tells the server which
// luau-lsp to run.
SessionOptions with_luau_lsp(const std::filesystem::path& home, const std::filesystem::path& luau_lsp) {
  SessionOptions options;
  options.env = {{"HOME", home.string()}};
  options.tovix = {{"luauLsp", {{"path", luau_lsp.string()}}}};
  return options;
}

}  // namespace tovix_lsp::testing
