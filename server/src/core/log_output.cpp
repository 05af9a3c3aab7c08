/*
 * Writes log lines to a descriptor without ever waiting on it. The constructor picks how each
 * write goes from what the descriptor is: a file, a socket, a private non-blocking reopen, or
 * poll-guarded writes. `write_now` writes as much as goes at once, and `keep_rest` queues the
 * remainder. `line` calls `catch_up` first so the queue drains before any new text, which keeps
 * lines in order. `RoomWatch` polls on its own thread and calls back when a blocked stream can
 * take bytes again.
 */
#include "core/log_output.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tovix_lsp::log_output {

// When `fstat` fails the output counts as gone and never writes. Otherwise the mode stays Polled
// unless the descriptor is a file or a socket, or the reopen below succeeds.
LogOutput::LogOutput(int fd, Way way, std::size_t limit) : fd_(fd), limit_(limit) {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) {
    gone_ = true;
    return;
  }
  if (S_ISREG(st.st_mode)) {
    mode_ = Mode::File;
    return;
  }
  if (S_ISSOCK(st.st_mode)) {
    mode_ = Mode::Socket;
    return;
  }
  if (way == Way::Polled) return;
  // A second open of a pipe or a terminal is a stream description of its
  // own: non-blocking there, and nowhere else.
  const std::string path = "/proc/self/fd/" + std::to_string(fd_);
  const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat again {};
  // The reopened descriptor is kept only if its device and inode match the original's; otherwise
  // it is closed and the poll-guarded path stays.
  if (own >= 0 && ::fstat(own, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino) {
    own_ = own;
    mode_ = Mode::Own;
    return;
  }
  if (own >= 0) ::close(own);
}

// One attempt with no waiting; whatever cannot go at once is lost.
LogOutput::~LogOutput() {
  (void)catch_up();
  if (own_ >= 0) ::close(own_);
}

std::size_t LogOutput::write_now(std::span<const std::string_view> parts) {
  blocked_ = false;
  std::size_t written = 0;
  while (!gone_) {
    // What is left of the parts after `written` bytes.
    std::array<iovec, 64> iov{};
    std::size_t count = 0, skip = written, left = 0;
    for (std::string_view part : parts) {
      if (skip >= part.size()) {
        skip -= part.size();
        continue;
      }
      part.remove_prefix(skip);
      skip = 0;
      if (count == iov.size()) break;
      iov[count++] = {const_cast<char*>(part.data()), part.size()};
      left += part.size();
    }
    if (left == 0) break;
    ssize_t n = -1;
    switch (mode_) {
      case Mode::File: n = ::writev(fd_, iov.data(), static_cast<int>(count)); break;
      case Mode::Own: n = ::writev(own_, iov.data(), static_cast<int>(count)); break;
      case Mode::Socket: {
        msghdr message{};
        message.msg_iov = iov.data();
        message.msg_iovlen = count;
        n = ::sendmsg(fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
      }
      case Mode::Polled: {
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) blocked_ = true;
        if (ready <= 0) return written;
        // A pipe said to be writable takes PIPE_BUF bytes without waiting.
        std::size_t room = PIPE_BUF;
        for (std::size_t i = 0; i < count; ++i) {
          iov[i].iov_len = std::min(iov[i].iov_len, room);
          room -= iov[i].iov_len;
        }
        n = ::writev(fd_, iov.data(), static_cast<int>(count));
        break;
      }
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      // Nobody will read any of it again; no room now passes once the
      // reader reads; anything else (a full disk) may pass later.
      if (errno == EPIPE) gone_ = true;
      if (errno == EAGAIN || errno == EWOULDBLOCK) blocked_ = true;
      break;
    }
    // A zero-byte write stops the loop rather than spinning.
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
  }
  // Once the reader is gone, nothing waits and nothing is counted, so `waiting()` and `dropped()`
  // read zero.
  if (gone_) {
    queue_.clear();
    front_written_ = queued_ = dropped_ = 0;
  }
  return written;
}

void LogOutput::keep_rest(std::span<const std::string_view> parts, std::size_t written) {
  std::string rest;
  for (std::string_view part : parts) {
    const std::size_t skip = std::min(written, part.size());
    written -= skip;
    rest.append(part.substr(skip));
  }
  if (rest.empty()) return;
  queued_ += rest.size();
  queue_.push_back(std::move(rest));
}

std::string LogOutput::dropped_note() const {
  return "tovix-lsp: " + std::to_string(dropped_) +
         (dropped_ == 1 ? " line of the log was dropped\n" : " lines of the log were dropped\n");
}

// The drop note is queued as its own entry only after everything queued before it has gone, so the
// count lands where the lost lines would have been. Each round writes up to 64 entries, the first
// minus its written prefix.
bool LogOutput::catch_up() {
  for (;;) {
    if (queue_.empty()) {
      // Every line kept before the drops has gone: their count goes next.
      if (dropped_ == 0 || gone_) return true;
      queue_.push_back(dropped_note());
      queued_ += queue_.back().size();
      dropped_ = 0;
    }
    std::array<std::string_view, 64> parts;
    std::size_t count = 0, total = 0;
    for (auto it = queue_.begin(); it != queue_.end() && count < parts.size(); ++it) {
      std::string_view part = *it;
      if (count == 0) part.remove_prefix(front_written_);
      parts[count++] = part;
      total += part.size();
    }
    const std::size_t n = write_now(std::span(parts.data(), count));
    if (gone_) return true;
    queued_ -= n;
    // For example, with `front_written_` at 5, n at 20, and entries of 10 and 30 bytes, the first
    // is popped and 15 bytes of the second are marked written.
    std::size_t through = front_written_ + n;
    while (!queue_.empty() && through >= queue_.front().size()) {
      through -= queue_.front().size();
      queue_.pop_front();
    }
    front_written_ = through;
    if (n < total) return false;
  }
}

// Only a write that stopped for want of room is worth watching; a file or another failure gives
// -1.
int LogOutput::needs_room() const {
  if (queue_.empty() || !blocked_ || gone_) return -1;
  return mode_ == Mode::Own ? own_ : fd_;
}

void LogOutput::line(std::string_view text) {
  if (gone_) return;
  const bool caught_up = catch_up();
  if (gone_) return;
  const std::string note = dropped_ == 0 ? std::string() : dropped_note();
  const std::array<std::string_view, 3> parts{note, text, "\n"};
  const std::size_t size = note.size() + text.size() + 1;
  if (!caught_up) {
    // Behind what waits, while there is room for it.
    if (queued_ + size > limit_) {
      ++dropped_;
      return;
    }
    dropped_ = 0;
    keep_rest(parts, 0);
    return;
  }
  // Nothing waits: written from the caller's text, only the rest kept.
  dropped_ = 0;
  const std::size_t n = write_now(parts);
  if (!gone_) keep_rest(parts, n);
}

void LogOutput::finish(std::chrono::milliseconds stall, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!catch_up()) {
    const int fd = needs_room();
    if (fd < 0) return;
    // Rounded up so that a sub-millisecond remainder still polls once instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p{fd, POLLOUT, 0};
    // Each wait lasts the shorter of `stall` and the time left; a timeout or poll error ends the
    // flush.
    const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, stall).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
  }
}

LogOutput& standard_error() {
  static LogOutput output(STDERR_FILENO);
  return output;
}

// If the eventfd or the thread cannot be made, `wake_` stays -1, and `watch` and the destructor do
// nothing.
RoomWatch::RoomWatch(std::function<void()> told) : told_(std::move(told)) {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    ::close(wake_);
    wake_ = -1;
  }
}

RoomWatch::~RoomWatch() {
  if (wake_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(wake_);
}

void RoomWatch::watch(int fd) {
  if (wake_ < 0) return;
  {
    std::lock_guard lock(mutex_);
    // Watching the same descriptor again sends no wake.
    if (fd_ == fd) return;
    fd_ = fd;
  }
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

void RoomWatch::run() {
  for (;;) {
    int fd = -1;
    {
      std::lock_guard lock(mutex_);
      if (ending_) return;
      fd = fd_;
    }
    std::array<pollfd, 2> fds{pollfd{wake_, POLLIN, 0}, pollfd{fd, POLLOUT, 0}};
    // With no descriptor watched, only the eventfd is polled, with no timeout.
    const int ready = ::poll(fds.data(), fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Nothing more is told; what waits still goes with the next line.
      return;
    }
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      (void)!::read(wake_, &count, sizeof count);
    }
    // Any revents counts, including POLLERR and POLLHUP, so a stream that can no longer be written
    // is reported too.
    if (fd < 0 || fds[1].revents == 0) continue;
    {
      std::lock_guard lock(mutex_);
      // Told once for each watch; a stream watched since is polled afresh.
      if (fd_ != fd) continue;
      fd_ = -1;
    }
    // Called outside the lock, so `told_` may call `watch` without deadlock.
    told_();
  }
}

}  // namespace tovix_lsp::log_output
