/*
 * Spawns a program with its standard input and output on pipes and its standard error on a
 * temporary file or a nonblocking pipe, then exchanges Content-Length framed JSON messages with
 * it. Every read of standard output appends to `buffer_`, and `receive_text` cuts whole messages
 * from the front of that buffer. Because of this, bytes read while waiting in `wait`,
 * `drain_stdout` or `read_stderr_until` stay available to later `receive` calls. Once `wait` reaps
 * the child, `status_` caches the result, and the destructor kills and reaps only a child not yet
 * waited for.
 */
#include "lsp_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "core/jsonrpc.h"

namespace tovix_lsp::testing {

namespace {

// mkstemp creates the file with a unique name before fork. The child opens it without O_CREAT, so
// it has to exist already. The descriptor is closed at once, and only the path is kept.
std::string make_temp_path() {
  char path[] = "/tmp/tovix-test-stderr-XXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::close(fd);
  return path;
}

// Loops because write may take only part of the bytes: `done` counts what went, so the next call
// starts there. A failure other than EINTR ends the loop and leaves the rest unsent.
void write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the child is gone; its exit status tells the test
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

LspProcess::LspProcess(const std::string& program, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env, StandardError err_to) {
  // With SIGPIPE ignored, a write to a child that has exited fails with EPIPE, and `write_all`
  // returns on it, instead of a signal ending the test process.
  std::signal(SIGPIPE, SIG_IGN);
  int to_child[2], from_child[2], err_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps these pipe ends out of the exec'd program. The copies made by dup2 onto 0, 1
  // and 2 do not carry the flag, so only those survive exec.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (err_to == StandardError::UnreadPipe) {
    // err_pipe stays {-1, -1} in file mode. The child and the parent both test err_pipe[1] to
    // choose which mode is in use.
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  } else {
    // Made before fork so parent and child share the same path.
    err_path_ = make_temp_path();
  }
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::dup2(to_child[0], STDIN_FILENO);
    ::dup2(from_child[1], STDOUT_FILENO);
    // In the child, this is the pipe's write end, or the temporary file truncated and opened for
    // writing. If the open fails, the inherited standard error is kept.
    int err = err_pipe[1] >= 0 ? err_pipe[1] : ::open(err_path_.c_str(), O_WRONLY | O_TRUNC);
    if (err >= 0) ::dup2(err, STDERR_FILENO);
    // Overwrite flag 1 replaces inherited values of the same name. This runs in the child, so the
    // test's own environment is unchanged.
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    // An ignored signal stays ignored across exec; start the program with the
    // default SIGPIPE an editor gives it, not the one this test process set.
    std::signal(SIGPIPE, SIG_DFL);
    // argv[0] is the program path, followed by `args` and the null pointer execv requires. If
    // execv returns, the child exits with 127, which `wait` then reports.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  // The child's ends were closed just above. That lets a read here see end of file once the child
  // and anything sharing its output have exited.
  in_ = to_child[1];
  out_ = from_child[0];
  // O_NONBLOCK lets `take_stderr` empty the pipe without blocking. An empty but open pipe fails
  // with EAGAIN, which it reports as still open.
  if (err_pipe[1] >= 0) {
    ::close(err_pipe[1]);
    err_pipe_ = err_pipe[0];
    (void)::fcntl(err_pipe_, F_SETFL, O_NONBLOCK);
  }
}

LspProcess::~LspProcess() {
  // Closing input first gives the child end of file before it is killed.
  if (in_ >= 0) ::close(in_);
  // A child already reaped by `wait` has `status_` set and must not be signalled again. Otherwise
  // SIGKILL then waitpid, so no zombie is left.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_pipe_ >= 0) ::close(err_pipe_);
  // Only file mode sets `err_path_`, so only that mode removes a file.
  if (!err_path_.empty()) ::unlink(err_path_.c_str());
}

void LspProcess::send_raw(const std::string& bytes) { write_all(in_, bytes); }

void LspProcess::send(const nlohmann::json& message) {
  std::string body = message.dump();
  // Example: the body {} is 2 bytes and goes out as "Content-Length: 2\r\n\r\n{}".
  send_raw("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

// Waits until `deadline` for output, then appends one read of up to 64 KiB. The wait is truncated
// to whole milliseconds, so under 1 ms left counts as none. It returns false on timeout, on closed
// output (out_ < 0), on a poll error, at end of file or on a read error.
bool LspProcess::fill(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0 || out_ < 0) return false;
  pollfd p{out_, POLLIN, 0};
  int ready = ::poll(&p, 1, static_cast<int>(left.count()));
  if (ready <= 0) return false;
  char chunk[65536];
  ssize_t n = ::read(out_, chunk, sizeof chunk);
  if (n <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

std::optional<nlohmann::json> LspProcess::receive(std::chrono::milliseconds timeout) {
  auto body = receive_text(timeout);
  if (!body) return std::nullopt;
  // nlohmann's parse throws on a body that is not JSON, so bad output fails the test instead of
  // reading as a timeout.
  return nlohmann::json::parse(*body);
}

// The header is everything before the first blank line, and its length is the number after the
// first colon; stoul skips the leading space. Example: "Content-Length: 5\r\n\r\nhello" gives end
// 17, length 5, body "hello" from offset 21, and erases 26 bytes.
std::optional<std::string> LspProcess::receive_text(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto end = buffer_.find("\r\n\r\n");
    if (end != std::string::npos) {
      auto header = buffer_.substr(0, end);
      auto colon = header.find(':');
      std::size_t length = std::stoul(header.substr(colon + 1));
      // Only a complete body is cut. Otherwise more is read and the search starts again from the
      // front.
      if (buffer_.size() >= end + 4 + length) {
        auto body = buffer_.substr(end + 4, length);
        buffer_.erase(0, end + 4 + length);
        return body;
      }
    }
    if (!fill(deadline)) return std::nullopt;
  }
}

// Every receive gets what is left of one shared deadline, so the whole search is bounded by
// `timeout`. Messages already in the buffer are still returned after the deadline, because
// `receive_text` checks the buffer before `fill` fails.
std::optional<nlohmann::json> LspProcess::receive_until(const std::function<bool(const nlohmann::json&)>& pred,
                                                        std::vector<nlohmann::json>* skipped,
                                                        std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto message = receive(left);
    if (!message) return std::nullopt;
    if (pred(*message)) return message;
    if (skipped) skipped->push_back(std::move(*message));
  }
}

// Reads until `fill` fails at end of file, on timeout or with output closed. It then returns the
// whole buffer, including unparsed bytes left by earlier receives, and empties it.
std::string LspProcess::drain_stdout(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fill(deadline)) {
  }
  return std::exchange(buffer_, {});
}

void LspProcess::close_stdout() {
  if (out_ >= 0) ::close(out_);
  out_ = -1;
}

void LspProcess::close_stdin() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

// Polls with WNOHANG so output can be drained between checks. A normal exit returns its code, and
// death by signal returns 128 plus the signal, for example SIGKILL (9) gives 137. On timeout the
// child is killed and -1 is cached.
int LspProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return *status_;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      status_ = -1;
      return -1;
    }
    // Go on reading what it writes, as an editor does until the program
    // ends: one left blocked writing to a full pipe would never end. What
    // comes is kept for `receive`.
    if (!fill(std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(2)))) ::usleep(2000);
  }
}

// Returns the full standard error text when any marker appears anywhere in it. In pipe mode this
// covers only what has been read so far.
std::optional<std::string> LspProcess::sanitizer_report() const {
  const std::string err = stderr_text();
  const char* const reports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                                 ": runtime error: "};
  if (std::none_of(std::begin(reports), std::end(reports),
                   [&](const char* report) { return err.find(report) != std::string::npos; }))
    return std::nullopt;
  return err;
}

// Reads until the pipe would block (returns true, still open) or reaches end of file (returns
// false). With no pipe, n is forced to 0, so it reports ended at once and `err_read_` never grows.
bool LspProcess::take_stderr() {
  char chunk[65536];
  for (;;) {
    const ssize_t n = err_pipe_ < 0 ? 0 : ::read(err_pipe_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return true;
    if (n == 0) return false;
    err_read_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Returns only what this call added, while `err_read_` keeps the full history for `stderr_text`
// and `read_stderr_until`.
std::string LspProcess::read_stderr() {
  const std::size_t before = err_read_.size();
  take_stderr();
  return err_read_.substr(before);
}

// `done` is tested before each wait, so a condition already met returns true without polling.
// Standard output bytes go to `buffer_` for later `receive`. At its end of file, out_ becomes -1,
// and poll ignores a negative descriptor.
bool LspProcess::read_stderr_until(const std::function<bool(const std::string&)>& done,
                                   std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (bool open = take_stderr();; open = take_stderr()) {
    if (done(err_read_)) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!open || left.count() <= 0) return false;
    // Standard output is read meanwhile: a program that cannot write it
    // writes nothing more to standard error either.
    pollfd p[2] = {{err_pipe_, POLLIN, 0}, {out_, POLLIN, 0}};
    // A timeout or poll error loops back: the deadline check above then ends the call.
    if (::poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
    if (p[1].revents == 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(out_, chunk, sizeof chunk);
    if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
    if (n == 0) {
      ::close(out_);
      out_ = -1;
    }
  }
}

// In file mode this rereads the whole file on every call, so it shows everything written so far.
std::string LspProcess::stderr_text() const {
  if (err_pipe_ >= 0 || err_path_.empty()) return err_read_;
  std::ifstream in(err_path_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Input is closed first so the program sees end of file at once. Output is drained before `wait`,
// so a program that writes more than a pipe holds can still finish.
Ran run_to_end(const std::string& program, const std::vector<std::string>& args) {
  LspProcess p(program, args);
  p.close_stdin();
  std::string out = p.drain_stdout();
  int status = p.wait();
  return {status, out, p.stderr_text()};
}

}  // namespace tovix_lsp::testing
