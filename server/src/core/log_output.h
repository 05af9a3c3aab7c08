#pragma once

// Our standard error: the trace and the few lines of our own. An editor may
// never read it, and a write that waits for it would stop the server, so a
// line is written only as far as it can be at once: one that cannot start is
// dropped and counted, and the count is said when writing works again. A line
// cut short by a full stream is finished before anything else, so the stream
// stays whole lines.
//
// The descriptor is shared with the child and maybe with the editor's other
// children, so its own flags are left alone (a non-blocking standard error
// would surprise them): a pipe or a terminal is opened again through
// /proc/self/fd as a non-blocking stream of our own, a socket is sent to
// with MSG_DONTWAIT, and a file is written as it is. Where the second open
// fails, a write goes only where poll says there is room, at most PIPE_BUF
// bytes at a time. A pipe whose reader has gone raises SIGPIPE, which the
// server ignores (`server::run`).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace tovix_lsp::log_output {

class LogOutput {
 public:
  // How a descriptor that is no file or socket is written: opened again if
  // it can be, or always through poll (the fallback, for tests).
  enum class Way { Best, Polled };
  // Writes to `fd`, which is not owned and stays as it is.
  explicit LogOutput(int fd, Way way = Way::Best);
  ~LogOutput();
  LogOutput(const LogOutput&) = delete;
  LogOutput& operator=(const LogOutput&) = delete;

  // Writes `text` and a line break, never waiting: first what is still owed
  // (the rest of a line cut short, then how many lines were dropped); when
  // that cannot be finished, or none of this line can be written, the line
  // is dropped and counted. A stream whose reader has gone takes nothing more.
  void line(std::string_view text);
  // Writes what is still owed, as far as it can at once; true when nothing is.
  bool catch_up();
  // Lines dropped and not yet said.
  [[nodiscard]] std::size_t dropped() const { return dropped_; }

 private:
  enum class Mode { File, Own, Socket, Polled };
  // Writes what it can of the parts, in order, without waiting; how many
  // bytes that was.
  std::size_t write_now(std::span<const std::string_view> parts);

  int fd_;
  int own_ = -1;  // our own non-blocking open of the same stream (Mode::Own)
  Mode mode_ = Mode::Polled;
  bool gone_ = false;    // the reader has gone (EPIPE)
  std::string pending_;  // the rest of a line cut short
  std::size_t dropped_ = 0;
};

// The process's standard error; every line the server writes there goes
// through it. The main thread's alone.
LogOutput& standard_error();

}  // namespace tovix_lsp::log_output
