#include "core/log_output.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include "lsp_process.h"

namespace tovix_lsp::log_output {
namespace {

struct Stream {
  int read = -1;
  int write = -1;
  ~Stream() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

enum class Kind { Pipe, PolledPipe, Socket };

// A stream that fills after a few KiB, its reading end non-blocking.
void make(Kind kind, Stream& s) {
  int fds[2];
  if (kind == Kind::Socket) {
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    const int size = 4096;
    ::setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    ::setsockopt(fds[0], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    s.read = fds[0];
    s.write = fds[1];
  } else {
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    s.read = fds[0];
    s.write = fds[1];
    ::fcntl(s.write, F_SETPIPE_SZ, 4096);
  }
  ::fcntl(s.read, F_SETFL, O_NONBLOCK);
}

std::string drain(int fd) {
  std::string taken;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) taken.append(chunk, static_cast<std::size_t>(n));
  return taken;
}

// Reads `fd` into `seen` until nothing waits in `out`, as a reader that
// keeps reading.
void read_all(LogOutput& out, int fd, std::string& seen) {
  for (int i = 0; i < 1000; ++i) {
    seen += drain(fd);
    if (out.catch_up()) break;
  }
  seen += drain(fd);
}

// Line `i`: some longer than the stream holds, so that writes stop halfway.
std::string numbered(int i) {
  return "line " + std::to_string(i) + " " + std::string(i % 7 == 3 ? 6000 : 50 + i % 300, 'x');
}

// What the tests let wait: sixteen times what their streams hold.
constexpr std::size_t LIMIT = 64 * 1024;

LogOutput::Way way_of(Kind kind) { return kind == Kind::PolledPipe ? LogOutput::Way::Polled : LogOutput::Way::Best; }

// `seen` holds the numbered lines from 0 to `given` - 1, then "last": each
// line whole and in order, each missing one counted by the note that stands
// where it would have been. How many were counted.
int check_lines(const std::string& seen, int given) {
  const std::regex note("tovix-lsp: ([0-9]+) lines? of the log (was|were) dropped");
  std::istringstream lines(seen);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  EXPECT_FALSE(all.empty());
  if (all.empty()) return 0;
  EXPECT_EQ(all.back(), "last");
  all.pop_back();
  int next = 0, counted = 0;
  for (const std::string& line : all) {
    std::smatch m;
    if (std::regex_match(line, m, note)) {
      counted += std::stoi(m[1]);
      next += std::stoi(m[1]);
      continue;
    }
    EXPECT_EQ(line, numbered(next)) << line.substr(0, 40);
    if (line != numbered(next)) return counted;
    ++next;
  }
  EXPECT_EQ(next, given);
  return counted;
}

TEST(LogOutput, AFullStreamKeepsLinesUpToTheLimitThenDropsAndCountsThem) {
  std::signal(SIGPIPE, SIG_IGN);
  for (Kind kind : {Kind::Pipe, Kind::PolledPipe, Kind::Socket}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Stream s;
    make(kind, s);
    LogOutput out(s.write, way_of(kind), LIMIT);
    int given = 0;
    while (out.dropped() == 0 && given < 10000) {
      const std::size_t before = out.waiting();
      const std::string line = numbered(given++);
      out.line(line);
      // Dropped only for want of room.
      if (out.dropped() > 0) {
        EXPECT_GT(before + line.size() + 1, LIMIT);
      }
    }
    ASSERT_GT(out.dropped(), 0u);
    EXPECT_LE(out.waiting(), LIMIT);
    EXPECT_GE(out.needs_room(), 0);
    for (int i = 0; i < 20; ++i) out.line(numbered(given++));
    // The descriptor, shared with others, never became non-blocking.
    EXPECT_EQ(::fcntl(s.write, F_GETFL) & O_NONBLOCK, 0);

    std::string seen;
    read_all(out, s.read, seen);
    EXPECT_EQ(out.waiting(), 0u);
    EXPECT_EQ(out.dropped(), 0u);
    EXPECT_LT(out.needs_room(), 0);
    out.line("last");
    read_all(out, s.read, seen);
    EXPECT_GT(check_lines(seen, given), 0);
  }
}

TEST(LogOutput, AReaderThatReadsAlongGetsEveryLineOfABurstLargerThanTheStream) {
  std::signal(SIGPIPE, SIG_IGN);
  for (Kind kind : {Kind::Pipe, Kind::PolledPipe, Kind::Socket}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Stream s;
    make(kind, s);
    LogOutput out(s.write, way_of(kind), LIMIT);
    // Bursts of lines, some larger than the stream, come faster than it is
    // read; all is read between them.
    std::string seen;
    int given = 0;
    for (int burst = 0; burst < 40; ++burst) {
      for (int i = 0; i < 7; ++i) out.line(numbered(given++));
      ASSERT_EQ(out.dropped(), 0u) << burst;
      read_all(out, s.read, seen);
    }
    out.line("last");
    read_all(out, s.read, seen);
    EXPECT_EQ(check_lines(seen, given), 0);
  }
}

TEST(LogOutput, ALineLargerThanTheLimitIsTakenOnlyWhenNothingWaits) {
  std::signal(SIGPIPE, SIG_IGN);
  for (Kind kind : {Kind::Pipe, Kind::PolledPipe, Kind::Socket}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Stream s;
    make(kind, s);
    LogOutput out(s.write, way_of(kind), LIMIT);
    const std::string large(2 * LIMIT, 'y');
    out.line(large);
    EXPECT_EQ(out.dropped(), 0u);
    EXPECT_GT(out.waiting(), LIMIT);
    out.line(large);
    out.line("small, but behind more than the limit");
    EXPECT_EQ(out.dropped(), 2u);

    std::string seen;
    read_all(out, s.read, seen);
    out.line("last");
    read_all(out, s.read, seen);
    EXPECT_EQ(seen, large + "\ntovix-lsp: 2 lines of the log were dropped\nlast\n");
  }
}

TEST(LogOutput, AFileTakesEveryLine) {
  char path[] = "/tmp/tovix-log-output-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    LogOutput out(fd);
    for (int i = 0; i < 100; ++i) out.line(numbered(i));
    EXPECT_EQ(out.dropped(), 0u);
  }
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  ::unlink(path);
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += numbered(i) + "\n";
  EXPECT_EQ(text.str(), expected);
}

TEST(LogOutput, AStreamWhoseReaderHasGoneTakesNothingMore) {
  std::signal(SIGPIPE, SIG_IGN);
  for (Kind kind : {Kind::Pipe, Kind::PolledPipe, Kind::Socket}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Stream s;
    make(kind, s);
    LogOutput out(s.write, way_of(kind), LIMIT);
    out.line("read");
    EXPECT_EQ(drain(s.read), "read\n");
    for (int i = 0; out.waiting() == 0; ++i) out.line(numbered(i));
    ::close(s.read);
    s.read = -1;
    // Neither waits nor ends the process, and what waited is let go.
    for (int i = 0; i < 3; ++i) out.line(numbered(i));
    EXPECT_EQ(out.dropped(), 0u);
    EXPECT_EQ(out.waiting(), 0u);
    EXPECT_LT(out.needs_room(), 0);
    out.finish();
  }
}

// Counts what a watch tells, for a test to wait on.
struct Told {
  std::mutex mutex;
  std::condition_variable changed;
  int count = 0;

  void tell() {
    std::lock_guard lock(mutex);
    ++count;
    changed.notify_all();
  }
  // Waits until told more than `than` times; how many times it was.
  int wait_past(int than) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, testing::PATIENCE, [&] { return count > than; });
    return count;
  }
};

TEST(LogOutput, TheWatchTellsOnceForEachWatchWhenTheStreamHasRoom) {
  std::signal(SIGPIPE, SIG_IGN);
  for (Kind kind : {Kind::Pipe, Kind::PolledPipe, Kind::Socket}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Stream s;
    make(kind, s);
    LogOutput out(s.write, way_of(kind), LIMIT);
    int given = 0;
    while (out.waiting() < LIMIT / 2) out.line(numbered(given++));
    Told told;
    {
      RoomWatch watch([&] { told.tell(); });
      // Written as the main loop writes: what waits goes each time the
      // watch tells of room, and nothing else wakes it.
      std::string seen;
      for (int round = 0; !out.catch_up(); ++round) {
        ASSERT_GE(out.needs_room(), 0);
        watch.watch(out.needs_room());
        watch.watch(out.needs_room());  // already watched: told once
        seen += drain(s.read);
        ASSERT_EQ(told.wait_past(round), round + 1);
      }
      out.line("last");
      read_all(out, s.read, seen);
      EXPECT_EQ(check_lines(seen, given), 0);

      // A stream never read again holds the watch on it up: it still ends.
      while (out.needs_room() < 0) out.line(numbered(given++));
      watch.watch(out.needs_room());
    }
  }
}

TEST(LogOutput, AtTheEndWhatWaitsGoesToAReaderStillReadingButNeverWaitsForOneThatIsNot) {
  std::signal(SIGPIPE, SIG_IGN);
  Stream s;
  make(Kind::Pipe, s);
  std::optional<LogOutput> out;
  out.emplace(s.write, LogOutput::Way::Best, LIMIT);
  int given = 0;
  while (out->waiting() < LIMIT / 2) out->line(numbered(given++));
  // Nobody reads: it gives up, the lines still waiting.
  out->finish(std::chrono::milliseconds(1), std::chrono::milliseconds(1));
  EXPECT_GT(out->waiting(), 0u);

  std::string seen;
  std::thread reader([&] {
    for (;;) {
      pollfd p{s.read, POLLIN, 0};
      if (::poll(&p, 1, -1) < 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(s.read, chunk, sizeof chunk);
      if (n == 0) return;
      if (n > 0) seen.append(chunk, static_cast<std::size_t>(n));
    }
  });
  out->line("last");
  out->finish(testing::PATIENCE, testing::PATIENCE);
  EXPECT_EQ(out->waiting(), 0u);
  // The reader sees the end once the pipe's last writer, the output's own
  // open of it, has gone too.
  out.reset();
  ::close(s.write);
  s.write = -1;
  reader.join();
  EXPECT_EQ(check_lines(seen, given), 0);
}

}  // namespace
}  // namespace tovix_lsp::log_output
