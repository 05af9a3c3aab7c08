// The child session's limits, with the time given: a request the child does
// not answer in time is answered as when it cannot (its late answer
// dropped), the table of waiting requests is bounded, and restarts are
// counted within their window. Then the main loop's timer, with the
// stand-in holding one request.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "framed.h"

#include "core/child_session.h"
#include "core/server.h"
#include "core/settings.h"
#include "features/completion.h"
#include "process_table.h"
#include "stand_in_child.h"
#include "temp_tree.h"

namespace tovix_lsp::child_session {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* const DOC =
    "local create = nil\n"
    "local value: number = 1\n"
    "return <Frame>{value}</Frame>\n";

using testing::framed_bodies;

// A child that is a pipe: what the server writes to it is read off on a
// thread of its own, to be looked at.
class PipeChild {
 public:
  PipeChild() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    write_end_ = process::Fd(ends[1]);
    reader_ = std::thread([this, fd = ends[0]] {
      char buf[4096];
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard lock(mutex_);
        data_.append(buf, static_cast<std::size_t>(n));
        grew_.notify_all();
      }
      ::close(fd);
    });
  }
  ~PipeChild() {
    write_end_.reset();  // the proxy's copy is closed with the server
    reader_.join();
  }
  process::Fd input() const { return process::Fd(::fcntl(write_end_.get(), F_DUPFD_CLOEXEC, 0)); }
  // Whether what it was sent holds `text` within a while.
  bool heard(const std::string& text) {
    std::unique_lock lock(mutex_);
    return grew_.wait_for(lock, 20s, [&] { return data_.find(text) != std::string::npos; });
  }

 private:
  process::Fd write_end_;
  std::mutex mutex_;
  std::condition_variable grew_;
  std::string data_;
  std::thread reader_;
};

// A server with DOC open and a ready child on a pipe.
struct Fixture {
  Fixture() {
    uri = project::path_to_uri(files.dir("project") / "a.tovix");
    editor({{"jsonrpc", "2.0"},
            {"method", "textDocument/didOpen"},
            {"params", {{"textDocument", {{"uri", uri}, {"languageId", "tovix"}, {"version", 1}, {"text", DOC}}}}}});
    auto attached = proxy::Proxy::attach(child.input(), channel.first);
    EXPECT_TRUE(attached);
    server.child.adopt(std::move(*attached), true);
    server.sync_child(*server.documents.get(uri));
    out.data.clear();
  }
  ~Fixture() { server.let_go_of_child(false); }
  void editor(json value) {
    auto message = jsonrpc::from_value(std::move(value));
    ASSERT_TRUE(message);
    server.guarded(std::move(*message), true);
  }
  // Asks the child at `value` with `local` as the local part.
  void ask(json id, std::optional<json> local = std::nullopt) {
    server.ask_child(std::move(id),
                     AskChild{"textDocument/hover",
                              {{"position", {{"line", 2}, {"character", 16}}}, {"textDocument", {{"uri", uri}}}},
                              std::move(local)});
  }
  std::vector<json> sent() { return framed_bodies(std::exchange(out.data, {})); }
  // A message of the child's that nothing waits for: it shows only that the
  // child still speaks.
  void child_speaks() {
    auto message = jsonrpc::from_value({{"jsonrpc", "2.0"}, {"id", 999999}, {"result", nullptr}});
    ASSERT_TRUE(message);
    server.guarded(std::move(*message), false);
  }

  testing::TempTree files;
  PipeChild child;
  io::StringOutput out;
  std::pair<events::Events::Sender, events::Events::Receiver> channel = events::Events::make();
  server::Server server{out, channel.first};
  std::string uri;
};

json log_line(std::string text) {
  return jsonrpc::build::notification("window/logMessage", {{"message", "tovix: " + text}, {"type", 2}});
}

TEST(ChildLimits, ARequestPastItsLimitIsAnsweredWithoutTheChildAndItsLateAnswerDropped) {
  struct Case {
    const char* what;
    std::optional<json> local;
    json answered;
  } cases[] = {
      {"without a local part", std::nullopt, nullptr},
      {"with one", json::array({"local"}), json::array({"local"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    f.server.child.limits.answer = 10s;
    const auto before = Clock::now();
    f.ask(7, c.local);
    f.child_speaks();
    ASSERT_EQ(f.server.child.pending().size(), 1u);
    const std::int64_t child_id = f.server.child.pending().begin()->first;
    EXPECT_EQ(f.sent(), std::vector<json>{});
    const auto due = f.server.deadline();
    ASSERT_TRUE(due);
    EXPECT_GE(*due, before + 10s);
    EXPECT_LE(*due, Clock::now() + 10s);

    f.server.apply(f.server.child.tick(f.server.context(), *due - 1ms));
    EXPECT_EQ(f.sent(), std::vector<json>{});
    f.server.apply(f.server.child.tick(f.server.context(), *due));
    EXPECT_EQ(f.sent(), (std::vector<json>{
                            log_line("luau-lsp did not answer textDocument/hover within 10 s — answered without it"),
                            jsonrpc::build::result(7, c.answered)}));
    EXPECT_TRUE(f.server.child.pending().empty());
    EXPECT_FALSE(f.server.deadline());
    // The child is told, and what it says later finds nothing waiting.
    EXPECT_TRUE(f.child.heard(R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":)" +
                              std::to_string(child_id) + "}}"));
    auto late = jsonrpc::from_value({{"jsonrpc", "2.0"}, {"id", child_id}, {"result", {{"contents", "late"}}}});
    ASSERT_TRUE(late);
    f.server.guarded(std::move(*late), false);
    EXPECT_EQ(f.sent(), std::vector<json>{});
  }
}

TEST(ChildLimits, RequestsAreGivenUpInTheOrderTheyWereSentEachAtItsOwnTime) {
  Fixture f;
  f.server.child.limits.answer = 10s;
  f.ask(1);
  std::this_thread::sleep_for(5ms);
  f.ask(2);
  f.child_speaks();
  const auto first_due = *f.server.deadline();
  f.server.apply(f.server.child.tick(f.server.context(), first_due));
  std::vector<json> sent = f.sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), jsonrpc::build::result(1, nullptr));
  ASSERT_EQ(f.server.child.pending().size(), 1u);
  const auto second_due = *f.server.deadline();
  EXPECT_GT(second_due, first_due);
  // Answered in time, the second is no longer due.
  auto answer =
      jsonrpc::from_value({{"jsonrpc", "2.0"}, {"id", f.server.child.pending().begin()->first}, {"result", nullptr}});
  ASSERT_TRUE(answer);
  f.server.guarded(std::move(*answer), false);
  EXPECT_EQ(f.sent(), std::vector<json>{jsonrpc::build::result(2, nullptr)});
  EXPECT_FALSE(f.server.deadline());
}

// However many requests the child leaves waiting, the table holds at most
// the cap: those past it are answered at once from their local parts.
TEST(ChildLimits, ThePendingTableIsBounded) {
  Fixture f;
  const std::size_t extra = 50;
  for (std::size_t i = 0; i < MAX_PENDING + extra; ++i) f.ask(static_cast<int>(i), json::array({i}));
  EXPECT_EQ(f.server.child.pending().size(), MAX_PENDING);
  std::vector<json> expected = {log_line("more than " + std::to_string(MAX_PENDING) +
                                         " requests wait for luau-lsp — those past them are answered without it")};
  for (std::size_t i = MAX_PENDING; i < MAX_PENDING + extra; ++i)
    expected.push_back(jsonrpc::build::result(static_cast<int>(i), json::array({i})));
  EXPECT_EQ(f.sent(), expected);

  // Given up at their limit, they make room again.
  f.child_speaks();
  f.server.apply(f.server.child.tick(f.server.context(), Clock::now() + ANSWER_LIMIT));
  EXPECT_EQ(f.sent().size(), MAX_PENDING + 1);  // and the line that says so
  EXPECT_TRUE(f.server.child.pending().empty());
  f.ask(-1);
  EXPECT_EQ(f.server.child.pending().size(), 1u);
  EXPECT_EQ(f.sent(), std::vector<json>{});
}

// A child that has said nothing at all since a request went to it hangs
// when that request reaches its limit; anything it says meanwhile (a part
// of a body too long to take too) shows it slow, not hung.
TEST(ChildLimits, AChildThatSaidNothingSinceARequestWentToItHangsAtItsLimit) {
  const std::string hung = "luau-lsp answered nothing for 10 s after textDocument/hover — starting it again";
  const std::string slow = "luau-lsp did not answer textDocument/hover within 10 s — answered without it";
  struct Case {
    const char* what;
    std::function<void(Fixture&)> says;
  } cases[] = {
      {"a response", [](Fixture& f) { f.child_speaks(); }},
      {"a notification",
       [](Fixture& f) {
         auto message = jsonrpc::from_value({{"jsonrpc", "2.0"}, {"method", "$/progress"}, {"params", json::object()}});
         ASSERT_TRUE(message);
         f.server.guarded(std::move(*message), false);
       }},
      {"a request",
       [](Fixture& f) {
         auto message = jsonrpc::from_value(
             {{"jsonrpc", "2.0"}, {"id", 3}, {"method", "workspace/semanticTokens/refresh"}, {"params", nullptr}});
         ASSERT_TRUE(message);
         f.server.guarded(std::move(*message), false);
       }},
      {"diagnostics read as text",
       [](Fixture& f) {
         f.server.guarded(published::Notification{"file:///elsewhere.luau", std::nullopt, {}});
       }},
      {"a body too long to take",
       [](Fixture& f) {
         jsonrpc::Refused refused;
         refused.length = proxy::MAX_CHILD_BODY + 1;
         f.server.apply(f.server.child.skipped(f.server.context(), refused));
       }},
  };
  for (const Case& c : cases) {
    for (const bool since : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (since ? " since" : " before"));
      Fixture f;
      f.server.child.limits.answer = 10s;
      if (!since) c.says(f);
      f.ask(7, json::array({"local"}));
      if (since) c.says(f);
      (void)f.sent();
      f.server.apply(f.server.child.tick(f.server.context(), Clock::now() + 10s));
      const std::vector<json> sent = f.sent();
      // Answered as at any limit.
      ASSERT_FALSE(sent.empty());
      EXPECT_EQ(sent.back(), jsonrpc::build::result(7, json::array({"local"})));
      EXPECT_EQ(std::ranges::count(sent, log_line(slow)), since ? 1 : 0);
      EXPECT_EQ(f.server.child.hung(), since ? std::nullopt : std::optional(hung));
      EXPECT_EQ(f.server.child.hung(), std::nullopt);  // said once
    }
  }
}

// Requests given up together find the child hung once, naming the first;
// each is answered once.
TEST(ChildLimits, RequestsGivenUpTogetherFindTheChildHungOnce) {
  Fixture f;
  f.server.child.limits.answer = 10s;
  f.ask(1);
  f.server.ask_child(2, AskChild{"textDocument/documentHighlight",
                                 {{"position", {{"line", 2}, {"character", 16}}}, {"textDocument", {{"uri", f.uri}}}},
                                 std::nullopt});
  ASSERT_EQ(f.server.child.pending().size(), 2u);
  f.server.apply(f.server.child.tick(f.server.context(), Clock::now() + 10s));
  EXPECT_EQ(f.sent(), (std::vector<json>{jsonrpc::build::result(1, nullptr), jsonrpc::build::result(2, nullptr)}));
  EXPECT_EQ(f.server.child.hung(), "luau-lsp answered nothing for 10 s after textDocument/hover — starting it again");
  EXPECT_TRUE(f.server.child.pending().empty());
  // Ended before it is looked at again, it is not hung any more.
  f.ask(3);
  f.server.apply(f.server.child.tick(f.server.context(), Clock::now() + 10s));
  f.server.let_go_of_child(false);
  EXPECT_EQ(f.server.child.hung(), std::nullopt);
}

TEST(ChildLimits, RestartsAreCountedWithinTheirWindow) {
  ChildSession session;
  session.limits.restart_window = 3min;
  const auto t = Clock::now();
  EXPECT_TRUE(session.may_restart(t));
  EXPECT_TRUE(session.may_restart(t + 1min));
  EXPECT_TRUE(session.may_restart(t + 2min));
  EXPECT_FALSE(session.may_restart(t + 2min + 1s));
  EXPECT_FALSE(session.may_restart(t + 3min - 1ms));
  // The first has left the window; a refusal is not counted.
  EXPECT_TRUE(session.may_restart(t + 3min));
  EXPECT_FALSE(session.may_restart(t + 3min + 1s));
  EXPECT_TRUE(session.may_restart(t + 10min));
}

// What the server writes, watched from another thread.
class WatchedOutput final : public io::Output {
 public:
  std::expected<void, io::Error> write_all(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    data_.append(bytes);
    grew_.notify_all();
    return {};
  }
  // Every message written so far, once `done` holds of them (within a
  // while; nothing after it).
  std::optional<std::vector<json>> when(const std::function<bool(const std::vector<json>&)>& done) {
    std::unique_lock lock(mutex_);
    std::optional<std::vector<json>> out;
    grew_.wait_for(lock, 30s, [&] {
      auto all = framed_bodies(data_);
      if (!done(all)) return false;
      out = std::move(all);
      return true;
    });
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable grew_;
  std::string data_;
};

bool answers(const json& m, int id) { return m.contains("id") && m.at("id") == id && !m.contains("method"); }

// The loop wakes for a request the child holds, answers it at its limit,
// and drops the child's late answer when it comes. The child answers
// another request meanwhile: it is slow, not hung.
TEST(ChildLimitsLoop, AHeldRequestIsAnsweredAtItsLimitAndItsLateAnswerDropped) {
  testing::TempTree files;
  const std::string uri = project::path_to_uri(files.dir("project") / "a.tovix");
  WatchedOutput out;
  auto [sender, receiver] = events::Events::make(events::CHILD_BACKLOG);
  server::Server server(out, sender);
  server.child.limits.answer = 1s;
  auto spawned =
      proxy::Proxy::spawn(TOVIX_STAND_IN_BINARY, {"--stdio", "--stand-in=hold-first=textDocument/hover"}, sender);
  ASSERT_TRUE(spawned) << spawned.error().message;
  ASSERT_FALSE(server.child.start(std::move(*spawned), initialize_params(json::object(), 1, json::object())));
  // Its initialize answer, taken here: the child is ready before the loop.
  auto ready = receiver.receive();
  ASSERT_TRUE(ready && std::holds_alternative<events::Child>(*ready));
  auto answer = jsonrpc::from_value(std::get<events::Child>(*ready).value);
  ASSERT_TRUE(answer);
  server.guarded(std::move(*answer), false);
  ASSERT_TRUE(server.child.ready());

  std::thread loop([&] { (void)server::serve(server, receiver); });
  auto editor = [&](json value) { sender.send_ahead(events::Editor{std::move(value)}); };
  editor({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", uri}, {"languageId", "tovix"}, {"version", 1}, {"text", DOC}}}}}});
  const json hover = {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 2}, {"character", 16}}}};
  const auto sent_at = Clock::now();
  editor({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "textDocument/hover"}, {"params", hover}});
  editor({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "textDocument/documentHighlight"}, {"params", hover}});
  const auto first = out.when([](const std::vector<json>& all) {
    return std::ranges::any_of(all, [](const json& m) { return answers(m, 1); });
  });
  const auto answered_at = Clock::now();
  EXPECT_TRUE(first);
  EXPECT_GE(answered_at - sent_at, 1s);

  // The second hover brings the first one's late answer before its own.
  editor({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "textDocument/hover"}, {"params", hover}});
  const auto all = out.when([](const std::vector<json>& all) {
    return std::ranges::any_of(all, [](const json& m) { return answers(m, 2); });
  });
  sender.send(events::EditorClosed{});
  loop.join();
  ASSERT_TRUE(all);
  EXPECT_EQ(std::ranges::count_if(*all, [](const json& m) { return answers(m, 1); }), 1);
  EXPECT_EQ(std::ranges::find_if(*all, [](const json& m) { return answers(m, 1); })->at("result"), json(nullptr));
  EXPECT_TRUE(server.child.pending().empty());
  EXPECT_TRUE(
      std::ranges::none_of(*all, [](const json& m) { return m.dump().find("answered nothing") != std::string::npos; }));
}

// A server on its own loop, its luau-lsp the stand-in in `modes` at every
// start (through a script, as a user's configured path) or `program`,
// requests given up at `limit`.
class LoopSession {
 public:
  LoopSession(const std::string& modes, std::chrono::milliseconds limit, const json& script = json::object(),
              fs::path program = {})
      : child(modes, script) {
    if (program.empty()) {
      program = child.files.root() / "luau-lsp";
      std::ofstream(program) << "#!/bin/sh\nTOVIX_STAND_IN='" << modes << "' TOVIX_STAND_IN_RECORD='"
                             << child.record.path().string() << "' TOVIX_STAND_IN_SCRIPT='"
                             << (child.files.root() / "script.json").string() << "' exec '" << TOVIX_STAND_IN_BINARY
                             << "' \"$@\"\n";
      fs::permissions(program, fs::perms::owner_all);
    }
    server.child.limits.answer = limit;
    server.init_params = json::object();
    server.own_settings = {{"luauLsp", {{"path", program.string()}}}};
    // This thread is the server's main thread until the loop starts.
    settings::look_for_child(server);
    loop = std::thread([this] { (void)server::serve(server, receiver); });
  }
  ~LoopSession() {
    sender.send(events::EditorClosed{});
    loop.join();
  }

  void editor(json value) { sender.send_ahead(events::Editor{std::move(value)}); }
  void open(const std::string& name, const std::string& text = DOC) {
    editor({{"jsonrpc", "2.0"},
            {"method", "textDocument/didOpen"},
            {"params",
             {{"textDocument", {{"uri", child.uri(name)}, {"languageId", "tovix"}, {"version", 1}, {"text", text}}}}}});
  }
  // A request at `position`; by default the hole's `value` of DOC, in Luau
  // code.
  void request(int id, const std::string& method, const std::string& name = "a.tovix",
               json position = {{"line", 2}, {"character", 16}}) {
    editor({{"jsonrpc", "2.0"},
            {"id", id},
            {"method", method},
            {"params", {{"textDocument", {{"uri", child.uri(name)}}}, {"position", std::move(position)}}}});
  }
  // Whether `done` comes to hold of what the children recorded, within a while.
  bool recorded(const std::function<bool()>& done) const {
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  // Whether child `n` (from 1) has been told it is initialised, and has every
  // one of `names` open.
  bool ready(std::size_t n, std::set<std::string> names = {}) const {
    return recorded([&] {
      bool initialized = false;
      std::set<std::string> opened;
      for (const json& line : child.lines_of(n)) {
        initialized = initialized || line.value("method", "") == "initialized";
        if (line.value("method", "") == "textDocument/didOpen")
          opened.insert(line.at("params").at("textDocument").at("uri").get<std::string>());
      }
      for (const std::string& name : names)
        if (!opened.contains(child.generated(name))) return false;
      return initialized;
    });
  }
  [[nodiscard]] std::size_t started() const { return child.record.pids().size(); }

  testing::StandInChild child;
  WatchedOutput out;
  std::pair<events::Events::Sender, events::Events::Receiver> channel = events::Events::make(events::CHILD_BACKLOG);
  events::Events::Sender& sender = channel.first;
  events::Events::Receiver& receiver = channel.second;
  server::Server server{out, sender};
  std::thread loop;
};

bool logs(const json& m, const std::string& text) {
  return m.value("method", "") == "window/logMessage" && m.at("params").at("message") == "tovix: " + text;
}
std::size_t count_logs(const std::vector<json>& all, const std::string& text) {
  return static_cast<std::size_t>(std::ranges::count_if(all, [&](const json& m) { return logs(m, text); }));
}
std::size_t count_answers(const std::vector<json>& all, int id) {
  return static_cast<std::size_t>(std::ranges::count_if(all, [&](const json& m) { return answers(m, id); }));
}

const std::string GIVEN_UP = "luau-lsp keeps exiting — markup features only until the settings change";

// luau-lsp that hangs reads on and answers nothing. At the limit the request
// is answered, and the child ended and started again with every open
// document; what else waited for it is answered as when a child exits.
TEST(ChildHangLoop, AHungChildIsEndedAndANewOneIsGivenEveryOpenDocument) {
  LoopSession s(
      "mute-on=textDocument/typeDefinition", 1s,
      {{"results", {{"textDocument/hover", {{"contents", {{"kind", "markdown"}, {"value", "from a child"}}}}}}}});
  s.open("a.tovix");
  s.open("b.tovix");
  ASSERT_TRUE(s.ready(1, {"a.tovix", "b.tovix"}));
  s.request(1, "textDocument/typeDefinition");
  s.request(2, "textDocument/hover");
  const std::string hung = "luau-lsp answered nothing for 1 s after textDocument/typeDefinition — starting it again";
  const auto all = s.out.when([&](const std::vector<json>& all) {
    return count_answers(all, 1) > 0 && count_answers(all, 2) > 0 && count_logs(all, hung) > 0;
  });
  ASSERT_TRUE(all);
  EXPECT_TRUE(testing::gone(s.child.record.pids().at(0)));
  ASSERT_TRUE(s.ready(2, {"a.tovix", "b.tovix"}));

  // The next request is the new child's.
  s.request(3, "textDocument/hover");
  const auto later = s.out.when([](const std::vector<json>& all) { return count_answers(all, 3) > 0; });
  ASSERT_TRUE(later);
  EXPECT_EQ(count_answers(*later, 1), 1u);
  EXPECT_EQ(count_answers(*later, 2), 1u);
  for (const json& m : *later) {
    if (answers(m, 1) || answers(m, 2)) {
      EXPECT_EQ(m.at("result"), json(nullptr)) << m.dump();
    } else if (answers(m, 3)) {
      EXPECT_NE(m.dump().find("from a child"), std::string::npos) << m.dump();
    } else if (logs(m, hung)) {
      EXPECT_EQ(m.at("params").at("type"), 2);
    }
  }
  EXPECT_EQ(count_logs(*later, hung), 1u);
  EXPECT_EQ(count_logs(*later, "luau-lsp exited — starting it again"), 0u);
  EXPECT_EQ(count_logs(*later, "luau-lsp did not answer textDocument/typeDefinition within 1 s — answered without it"),
            0u);
  EXPECT_EQ(s.started(), 2u);
  EXPECT_TRUE(std::ranges::any_of(s.child.lines_of(2),
                                  [](const json& l) { return testing::method_is(l, "textDocument/hover"); }));
}

// Silent at every start, it is started again as often as one that exits,
// then ended and left alone.
TEST(ChildHangLoop, AChildSilentAtEveryStartIsStartedAgainThreeTimesAndThenLeftAlone) {
  LoopSession s("mute-on=initialized", 300ms);
  s.open("a.tovix");
  for (int n = 1; n <= 4; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(s.ready(static_cast<std::size_t>(n)));
    s.request(n, "textDocument/hover");
    ASSERT_TRUE(s.out.when([&](const std::vector<json>& all) { return count_answers(all, n) > 0; }));
  }
  const auto all = s.out.when([](const std::vector<json>& all) { return count_logs(all, GIVEN_UP) > 0; });
  ASSERT_TRUE(all);
  EXPECT_EQ(count_logs(*all, "luau-lsp answered nothing for 300 ms after textDocument/hover — starting it again"), 3u);
  EXPECT_EQ(count_logs(*all, GIVEN_UP), 1u);
  // Luau now has nobody to ask.
  s.request(5, "textDocument/hover");
  const auto last = s.out.when([](const std::vector<json>& all) { return count_answers(all, 5) > 0; });
  ASSERT_TRUE(last);
  EXPECT_EQ(std::ranges::find_if(*last, [](const json& m) { return answers(m, 5); })->at("result"), json(nullptr));
  EXPECT_EQ(s.started(), 4u);
  for (const int pid : s.child.record.pids()) EXPECT_TRUE(testing::gone(pid)) << pid;
}

// One that answers another request while one waits is slow: kept.
TEST(ChildHangLoop, AChildThatAnswersOtherRequestsWhileOneWaitsIsKept) {
  LoopSession s("hold-first=textDocument/hover", 2s);
  s.open("a.tovix");
  ASSERT_TRUE(s.ready(1, {"a.tovix"}));
  s.request(1, "textDocument/hover");
  s.request(2, "textDocument/documentHighlight");
  const std::string slow = "luau-lsp did not answer textDocument/hover within 2 s — answered without it";
  ASSERT_TRUE(s.out.when([&](const std::vector<json>& all) {
    return count_answers(all, 1) > 0 && count_answers(all, 2) > 0 && count_logs(all, slow) > 0;
  }));
  ASSERT_TRUE(s.recorded([&] { return !s.child.record.of("$/cancelRequest").empty(); }));
  s.request(3, "textDocument/hover");
  const auto all = s.out.when([](const std::vector<json>& all) { return count_answers(all, 3) > 0; });
  ASSERT_TRUE(all);
  EXPECT_EQ(count_answers(*all, 1), 1u);
  EXPECT_EQ(count_logs(*all, "luau-lsp answered nothing for 2 s after textDocument/hover — starting it again"), 0u);
  EXPECT_EQ(s.started(), 1u);
  EXPECT_TRUE(testing::running(s.child.record.pids().at(0)));
}

// luau-lsp 1.69 works for ever, reading on and saying nothing, on the type
// definition of `self` in a method of a table whose constructor, not a
// method, also speaks of `self` (cut down from a public Promise library's
// `Promise.prototype:_andThen`). The next child answers.
TEST(ChildHangLoop, TheRealLuauLspHangingOnATypeDefinitionIsReplaced) {
  const fs::path luau_lsp = TOVIX_LUAU_LSP;
  if (!fs::exists(luau_lsp)) GTEST_SKIP() << "the real luau-lsp is not at " << luau_lsp;
  const std::string job =
      "local Job = {}\n"
      "Job.methods = {}\n"
      "function Job.start(label, work, owner)\n"
      "\tif owner ~= nil and not Job.check(owner) then\n"
      "\tend\n"
      "\tlocal function onStop(hook)\n"
      "\t\tif hook then\n"
      "\t\t\tif self.state == Job.State.Stopped then\n"
      "\t\t\tend\n"
      "\t\tend\n"
      "\tend\n"
      "\tself.runner = coroutine.create(function() end)\n"
      "end\n"
      "function Job.check(value)\n"
      "\tif type(value) ~= \"table\" then\n"
      "\tend\n"
      "\tlocal meta = getmetatable(value)\n"
      "end\n"
      "function Job.methods:next(label, onDone, onFail)\n"
      "\tself.seen = false\n"
      "\treturn Job.start(label, function(done, fail)\n"
      "\t\tif onDone then\n"
      "\t\tend\n"
      "\tend, self)\n"
      "end\n"
      "return Job\n";
  LoopSession s("", 5s, json::object(), luau_lsp);
  s.open("job.tovix", job);
  const auto heard = [](const std::vector<json>& all) {
    return std::ranges::any_of(all, [](const json& m) {
      return m.value("method", "") == "window/logMessage" &&
             m.at("params").at("message").get<std::string>().starts_with("tovix: luau-lsp answered about this file");
    });
  };
  ASSERT_TRUE(s.out.when(heard));
  s.request(1, "textDocument/typeDefinition", "job.tovix", {{"line", 19}, {"character", 1}});
  const std::string hung = "luau-lsp answered nothing for 5 s after textDocument/typeDefinition — starting it again";
  ASSERT_TRUE(s.out.when([&](const std::vector<json>& all) { return count_logs(all, hung) > 0; }));
  // The new child answers once it has the file: a hover on `Job`.
  json hover = nullptr;
  for (int id = 2; id < 200 && hover.is_null(); ++id) {
    s.request(id, "textDocument/hover", "job.tovix", {{"line", 0}, {"character", 7}});
    const auto all = s.out.when([&](const std::vector<json>& all) { return count_answers(all, id) > 0; });
    ASSERT_TRUE(all);
    hover = std::ranges::find_if(*all, [&](const json& m) { return answers(m, id); })->value("result", json());
    if (hover.is_null()) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(hover.is_object()) << hover.dump();
  const auto all = s.out.when([](const std::vector<json>&) { return true; });
  ASSERT_TRUE(all);
  EXPECT_EQ(count_answers(*all, 1), 1u);
  EXPECT_EQ(count_logs(*all, hung), 1u);
}

}  // namespace
}  // namespace tovix_lsp::child_session
