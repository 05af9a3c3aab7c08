#include "core/log_output.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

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

// Line `i`: some longer than the stream holds, so that writes stop halfway.
std::string numbered(int i) {
  return "line " + std::to_string(i) + " " + std::string(i % 7 == 3 ? 6000 : 50 + i % 300, 'x');
}

TEST(LogOutput, AFullStreamDropsWholeLinesCountsThemAndSaysTheCount) {
  std::signal(SIGPIPE, SIG_IGN);
  for (Kind kind : {Kind::Pipe, Kind::PolledPipe, Kind::Socket}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Stream s;
    make(kind, s);
    LogOutput out(s.write, kind == Kind::PolledPipe ? LogOutput::Way::Polled : LogOutput::Way::Best);
    int given = 0;
    while (out.dropped() == 0 && given < 10000) out.line(numbered(given++));
    ASSERT_GT(out.dropped(), 0u);
    for (int i = 0; i < 20; ++i) out.line(numbered(given++));
    // The descriptor, shared with others, never became non-blocking.
    EXPECT_EQ(::fcntl(s.write, F_GETFL) & O_NONBLOCK, 0);

    std::string seen = drain(s.read);
    for (int i = 0; i < 100 && !out.catch_up(); ++i) seen += drain(s.read);
    seen += drain(s.read);
    out.line("last");
    seen += drain(s.read);
    EXPECT_EQ(out.dropped(), 0u);

    // Every line whole and in order, each given one either there or counted.
    const std::regex note("tovix-lsp: ([0-9]+) lines? of the log (was|were) dropped");
    std::istringstream lines(seen);
    int next = 0, shown = 0, counted = 0;
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "last");
    all.pop_back();
    for (const std::string& line : all) {
      std::smatch m;
      if (std::regex_match(line, m, note)) {
        counted += std::stoi(m[1]);
        continue;
      }
      const int i = std::stoi(line.substr(5));
      ASSERT_GE(i, next) << line.substr(0, 40);
      ASSERT_EQ(line, numbered(i));
      next = i + 1;
      ++shown;
    }
    EXPECT_GT(counted, 0);
    EXPECT_EQ(shown + counted, given);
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
    LogOutput out(s.write, kind == Kind::PolledPipe ? LogOutput::Way::Polled : LogOutput::Way::Best);
    out.line("read");
    EXPECT_EQ(drain(s.read), "read\n");
    ::close(s.read);
    s.read = -1;
    // Neither waits nor ends the process.
    for (int i = 0; i < 3; ++i) out.line(numbered(i));
    EXPECT_EQ(out.dropped(), 0u);
  }
}

}  // namespace
}  // namespace tovix_lsp::log_output
