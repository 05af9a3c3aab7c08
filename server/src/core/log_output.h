#pragma once

// Our standard error: the trace and the few lines of our own. An editor may
// never read it, and a write that waits for it would stop the server; one
// that reads it may still read slower than a burst of lines comes. So a
// line is written as far as it can be at once and the rest waits in a queue
// of at most `limit` bytes, written as the stream takes it: with the next
// line, and whenever the main loop is told there is room (`RoomWatch`). A
// line that finds the queue full is dropped and counted, and the count is
// said where it would have been, before the next line kept. A line larger
// than the whole limit is taken only when nothing waits before it. The
// stream stays whole lines, in order.
//
// The descriptor is shared with the child and maybe with the editor's other
// children, so its own flags are left alone (a non-blocking standard error
// would surprise them): a pipe or a terminal is opened again through
// /proc/self/fd as a non-blocking stream of our own, a socket is sent to
// with MSG_DONTWAIT, and a file is written as it is. Where the second open
// fails, a write goes only where poll says there is room, at most PIPE_BUF
// bytes at a time. A pipe whose reader has gone raises SIGPIPE, which the
// server ignores (`server::run`).

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>

namespace tovix_lsp::log_output {

// How many bytes of lines may wait for the stream to take them.
inline constexpr std::size_t QUEUE_LIMIT = std::size_t{4} << 20;
// At the end of the process, what waits is given this long at a time to
// find room, and this long in all: a reader that keeps reading gets it,
// one that reads nothing cannot keep us from ending.
inline constexpr std::chrono::milliseconds END_STALL = std::chrono::milliseconds(200);
inline constexpr std::chrono::milliseconds END_LIMIT = std::chrono::seconds(2);

class LogOutput {
 public:
  // How a descriptor that is no file or socket is written: opened again if
  // it can be, or always through poll (the fallback, for tests).
  enum class Way { Best, Polled };
  // Writes to `fd`, which is not owned and stays as it is.
  explicit LogOutput(int fd, Way way = Way::Best, std::size_t limit = QUEUE_LIMIT);
  ~LogOutput();
  LogOutput(const LogOutput&) = delete;
  LogOutput& operator=(const LogOutput&) = delete;

  // Writes `text` and a line break behind what waits, never waiting: what
  // cannot be written at once waits, and the line is dropped and counted
  // only when the queue has no room for it. A stream whose reader has gone
  // takes nothing more.
  void line(std::string_view text);
  // Writes what waits, as far as it can at once; true when nothing does.
  bool catch_up();
  // While what waits could not be written for want of room: the descriptor
  // to watch for room. -1 otherwise (nothing waits; a file; a reader gone;
  // another failure, tried again with the next line).
  [[nodiscard]] int needs_room() const;
  // Writes what waits, waiting for room at most `stall` at a time and
  // `limit` in all: for the end of the process.
  void finish(std::chrono::milliseconds stall = END_STALL, std::chrono::milliseconds limit = END_LIMIT);
  // Lines dropped whose count is not yet on its way.
  [[nodiscard]] std::size_t dropped() const { return dropped_; }
  // Bytes waiting.
  [[nodiscard]] std::size_t waiting() const { return queued_; }

 private:
  enum class Mode { File, Own, Socket, Polled };
  // Writes what it can of the parts, in order, without waiting; how many
  // bytes that was. Sets `blocked_` when it stopped for want of room.
  std::size_t write_now(std::span<const std::string_view> parts);
  // Queues what is left of the parts after their first `written` bytes.
  void keep_rest(std::span<const std::string_view> parts, std::size_t written);
  std::string dropped_note() const;

  int fd_;
  int own_ = -1;  // our own non-blocking open of the same stream (Mode::Own)
  Mode mode_ = Mode::Polled;
  bool gone_ = false;     // the reader has gone (EPIPE)
  bool blocked_ = false;  // the last write stopped for want of room
  std::size_t limit_;
  std::deque<std::string> queue_;  // whole lines but the front, of which `front_written_` bytes went
  std::size_t front_written_ = 0;
  std::size_t queued_ = 0;  // bytes in the queue not yet written
  std::size_t dropped_ = 0;
};

// The process's standard error; every line the server writes there goes
// through it. The main thread's alone.
LogOutput& standard_error();

// Tells, from a thread of its own, when a stream that had no room has some
// again, so that the thread writing it never waits on it.
class RoomWatch {
 public:
  // `told` runs on the watching thread, once for each stream watched, when
  // it has room or can no longer be written. Without a thread (none could
  // be started) nothing is ever told.
  explicit RoomWatch(std::function<void()> told);
  ~RoomWatch();
  RoomWatch(const RoomWatch&) = delete;
  RoomWatch& operator=(const RoomWatch&) = delete;

  // Watches `fd` until it has room, unless it is watched already.
  void watch(int fd);

 private:
  void run();

  std::function<void()> told_;
  int wake_ = -1;  // an eventfd: `fd_` changed, or the watch is ending
  std::mutex mutex_;
  int fd_ = -1;  // under `mutex_`, as `ending_`
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace tovix_lsp::log_output
