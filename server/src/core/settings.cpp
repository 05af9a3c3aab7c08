/*
 * Reads the editor's configuration answer into the two settings sections kept on the server, then
 * starts two independent jobs from them. The first loads the Roblox API facts through an
 * ApiLoader, whose detached worker threads share one mutex-guarded State through a shared_ptr. The
 * second is a numbered search for luau-lsp, whose result returns to the main thread as a Located
 * event. `located` acts only on the newest search number, so a late answer from an older search is
 * dropped.
 */
#include "core/settings.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "core/locate.h"
#include "core/server.h"
#include "features/api.h"
#include "tovix/whitespace.h"
#include "workspace/protocol.h"

namespace tovix_lsp::settings {

using json = nlohmann::json;

// The own section wins whenever its member exists, even when it is not a usable string; there is
// then no fallback. For example, own {"luauLsp":{"path":42}} with luau {"server":{"path":"/x"}}
// gives nullopt.
std::optional<std::string> configured_path(const json& own_settings, const json& luau_lsp_settings) {
  static const json::json_pointer own("/luauLsp/path");
  static const json::json_pointer luau("/server/path");
  const json* value = nullptr;
  if (own_settings.is_object() && own_settings.contains(own))
    value = &own_settings.at(own);
  else if (luau_lsp_settings.is_object() && luau_lsp_settings.contains(luau))
    value = &luau_lsp_settings.at(luau);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const std::string&>();
  // A blank path counts as unset, but a non-blank one is returned untrimmed: "  a " comes back as
  // "  a ".
  if (tovix::whitespace::trim(text).empty()) return std::nullopt;
  return text;
}

api::Sources api_sources(const json& luau_lsp_settings, const locate::Environment& env) {
  locate::NamedTypeFiles named = locate::named_type_files(luau_lsp_settings);
  auto [definitions, documentation] = locate::roblox_type_files(luau_lsp_settings, env);
  api::Sources sources;
  // Of each named definition only its path is passed on.
  for (locate::NamedDefinition& each : named.definitions) sources.named_definitions.push_back(std::move(each.path));
  sources.named_documentation = std::move(named.documentation);
  sources.stored_definitions = std::move(definitions);
  sources.stored_documentation = std::move(documentation);
  return sources;
}

// Shared by the loader and each worker thread, so it outlives the loader while any load runs.
// `install` and `events` are const and read without the lock, while `waiting` and `running` are
// touched only under `mutex`.
struct ApiLoader::State {
  State(Install install, events::Events::Sender events) : install(std::move(install)), events(std::move(events)) {}

  struct Load {
    json settings;
    locate::Environment env;
  };

  // One load, its end told to the main thread.
  void run(const Load& load) {
    std::vector<std::string> unreadable = install(api_sources(load.settings, load.env));
    (void)events.send(events::ApiLoaded{std::move(unreadable)});
  }

  // A load's thread: it, then whatever waits for a thread to end, until
  // nothing does.
  static void work(const std::shared_ptr<State>& state, Load load) {
    for (;;) {
      state->run(load);
      // The check of `waiting` and the decrement of `running` happen under one lock, so a load
      // parked by `load` while at the limit is always claimed by a thread that is still counted.
      std::lock_guard lock(state->mutex);
      if (!state->waiting) {
        --state->running;
        return;
      }
      // Taking the waiting load leaves `running` as it is, because this thread simply goes on.
      load = std::move(*state->waiting);
      state->waiting.reset();
    }
  }

  const Install install;
  const events::Events::Sender events;
  std::mutex mutex;
  std::optional<Load> waiting;
  std::size_t running = 0;  // threads under way
};

// The slot is captured by reference, so it must outlive every load thread.
ApiLoader::ApiLoader(api::Slot& slot, events::Events::Sender events)
    : ApiLoader([&slot](const api::Sources& sources) { return slot.install(sources); }, std::move(events)) {}

ApiLoader::ApiLoader(Install install, events::Events::Sender events)
    : state_(std::make_shared<State>(std::move(install), std::move(events))) {}

// Only the waiting load is dropped; threads under way hold their own shared_ptr to the state and
// still send ApiLoaded.
ApiLoader::~ApiLoader() {
  std::lock_guard lock(state_->mutex);
  state_->waiting.reset();
}

void ApiLoader::load(json luau_lsp_settings, locate::Environment env) {
  State::Load load{std::move(luau_lsp_settings), std::move(env)};
  {
    std::lock_guard lock(state_->mutex);
    // At the limit the newest load replaces any waiting one. With 4 running, loads A then B leave
    // only B waiting.
    if (state_->running >= MAX_LOADS) {
      state_->waiting = std::move(load);
      return;
    }
    // The slot is counted before the thread exists, so a thread finishing meanwhile cannot
    // undercount.
    ++state_->running;
  }
  // If no thread can be created, the reserved count is given back and the load runs synchronously
  // on the caller's thread.
  try {
    // A load may be slow to end (a file on a disk that does not answer), so
    // its thread is never waited for; it keeps the state alive.
    std::thread(&State::work, state_, load).detach();
    return;
  } catch (const std::system_error&) {
  }
  {
    std::lock_guard lock(state_->mutex);
    --state_->running;
  }
  state_->run(load);
}

// With first "a.luau" and more 2, the line reads "could not read a.luau and 2 more files, ...".
std::string unreadable_line(std::string_view first, std::size_t more) {
  std::string line = "could not read ";
  line += first;
  if (more == 0) return line + ", named in the luau-lsp type settings — markup hovers and completion go without it";
  return line + " and " + std::to_string(more) + " more " + (more == 1 ? "file" : "files") +
         ", named in the luau-lsp type settings — markup hovers and completion go without them";
}

// With unreadable {x, y, z} where y was reported earlier, first is x and more is 1. Nothing is
// logged when all were reported before.
void api_loaded(server::Server& server, const std::vector<std::string>& unreadable) {
  // However many there are, one line says those not said before.
  const std::string* first = nullptr;
  std::size_t more = 0;
  for (const std::string& path : unreadable) {
    if (!server.first_time("unreadable:" + path)) continue;
    if (first == nullptr)
      first = &path;
    else
      ++more;
  }
  if (first != nullptr) server.log(2, unreadable_line(*first, more));
}

// The answer's array holds the luau-lsp section at index 0 and the own section at index 1. A
// missing entry becomes null, which configured_path treats as absent.
void configuration_answered(server::Server& server, const json& message) {
  const json* result = protocol::member(message, "result");
  // An answer without a result (an error) keeps the old settings and starts nothing.
  if (result == nullptr) return;
  server.luau_lsp_settings = result->is_array() && !result->empty() ? (*result)[0] : json(nullptr);
  server.own_settings = result->is_array() && result->size() >= 2 ? (*result)[1] : json(nullptr);

  locate::Environment env = locate::Environment::current();
  // Once the facts are kept nothing is read again, so nothing need be asked.
  if (!api::API.installed()) {
    // The loader is created once and reused, so MAX_LOADS and its single waiting slot apply across
    // every configuration answer.
    if (!server.api_loader) server.api_loader = std::make_unique<ApiLoader>(api::API, server.events);
    server.api_loader->load(server.luau_lsp_settings, env);
  }

  // A running child is never restarted.
  look_for_child(server, std::move(env));
}

void look_for_child(server::Server& server, locate::Environment env) {
  // None starts after shutdown.
  if (server.child.running() || server.shutdown_requested || server.search) return;
  // The number identifies this search to `located`. The callback carries only a copy of the sender
  // and the number, so it touches no server state.
  const std::uint64_t number = ++server.searches;
  auto configured = configured_path(server.own_settings, server.luau_lsp_settings);
  server.search =
      std::make_unique<locate::Search>("luau-lsp", std::move(configured), std::move(env),
                                       [events = server.events, number](std::optional<std::filesystem::path> found) {
                                         events.send(events::Located{number, std::move(found)});
                                       });
}

// A stale number is ignored without touching `server.search`, which belongs to the current search.
void located(server::Server& server, std::uint64_t search, std::optional<std::filesystem::path> found) {
  if (search != server.searches) return;
  // It is cleared before the other checks, so a later look_for_child can start a new search
  // whatever happens here.
  server.search.reset();
  if (server.child.running() || server.shutdown_requested) return;
  if (!found) {
    server.log(2, "luau-lsp not found — markup features only, no Luau types");
    return;
  }
  server.apply(server.child.start(*found, server.luau_lsp_settings, server.init_params, server.events));
}

}  // namespace tovix_lsp::settings
