#include "core/log_output.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tovix_lsp::log_output {

LogOutput::LogOutput(int fd, Way way) : fd_(fd) {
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
  if (own >= 0 && ::fstat(own, &again) == 0 && again.st_dev == st.st_dev && again.st_ino == st.st_ino) {
    own_ = own;
    mode_ = Mode::Own;
    return;
  }
  if (own >= 0) ::close(own);
}

LogOutput::~LogOutput() {
  (void)catch_up();
  if (own_ >= 0) ::close(own_);
}

std::size_t LogOutput::write_now(std::span<const std::string_view> parts) {
  std::size_t written = 0;
  while (!gone_) {
    // What is left of the parts after `written` bytes.
    std::array<iovec, 2> iov{};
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
      // Nobody will read any of it again; anything else (no room now, a
      // full disk) may pass later.
      if (errno == EPIPE) gone_ = true;
      break;
    }
    if (n == 0) break;
    written += static_cast<std::size_t>(n);
  }
  return written;
}

bool LogOutput::catch_up() {
  if (!pending_.empty()) {
    const std::string_view part = pending_;
    pending_.erase(0, write_now(std::span(&part, 1)));
    if (!pending_.empty()) return false;
  }
  if (dropped_ == 0) return true;
  const std::string note = "tovix-lsp: " + std::to_string(dropped_) +
                           (dropped_ == 1 ? " line of the log was dropped\n" : " lines of the log were dropped\n");
  const std::string_view part = note;
  const std::size_t n = write_now(std::span(&part, 1));
  if (n == 0) return false;
  dropped_ = 0;
  pending_ = note.substr(n);
  return pending_.empty();
}

void LogOutput::line(std::string_view text) {
  if (gone_) return;
  if (!catch_up()) {
    ++dropped_;
    return;
  }
  const std::array<std::string_view, 2> parts{text, "\n"};
  const std::size_t n = write_now(parts);
  if (n == 0) {
    if (!gone_) ++dropped_;
  } else if (n < text.size()) {
    pending_.assign(text.substr(n));
    pending_ += '\n';
  } else if (n == text.size()) {
    pending_ = "\n";
  }
}

LogOutput& standard_error() {
  static LogOutput output(STDERR_FILENO);
  return output;
}

}  // namespace tovix_lsp::log_output
