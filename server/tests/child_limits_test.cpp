// The child session's limits, with the time given: a request the child does
// not answer in time is answered as when it cannot (its late answer
// dropped), the table of waiting requests is bounded, and restarts are
// counted within their window. Then the main loop's timer, with the
// stand-in holding one request.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "framed.h"

#include "core/child_session.h"
#include "core/server.h"
#include "features/completion.h"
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
  f.server.apply(f.server.child.tick(f.server.context(), Clock::now() + ANSWER_LIMIT));
  EXPECT_EQ(f.sent().size(), MAX_PENDING + 1);  // and the line that says so
  EXPECT_TRUE(f.server.child.pending().empty());
  f.ask(-1);
  EXPECT_EQ(f.server.child.pending().size(), 1u);
  EXPECT_EQ(f.sent(), std::vector<json>{});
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
// and drops the child's late answer when it comes.
TEST(ChildLimitsLoop, AHeldRequestIsAnsweredAtItsLimitAndItsLateAnswerDropped) {
  testing::TempTree files;
  const std::string uri = project::path_to_uri(files.dir("project") / "a.tovix");
  WatchedOutput out;
  auto [sender, receiver] = events::Events::make(events::CHILD_BACKLOG);
  server::Server server(out, sender);
  server.child.limits.answer = 300ms;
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
  const auto first = out.when([](const std::vector<json>& all) {
    return std::ranges::any_of(all, [](const json& m) { return answers(m, 1); });
  });
  const auto answered_at = Clock::now();
  EXPECT_TRUE(first);
  EXPECT_GE(answered_at - sent_at, 300ms);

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
}

}  // namespace
}  // namespace tovix_lsp::child_session
