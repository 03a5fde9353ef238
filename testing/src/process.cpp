/*
 * Starts a child, either a program or a fork of this process, with pipes on its standard streams,
 * and exchanges text with it under time limits. Both ways of starting go through Launch, which
 * makes the pipes and keeps this process's ends. Afterwards write, readLine and wait each hand a
 * condition to pump, the one loop that moves bytes between pipes and buffers and notices the
 * child's end. A Process owns its child: destroying it, or assigning over it, kills a child that
 * still runs and reaps it.
 */
#include <test_support/process.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace test_support {
namespace {

// An entry without "=" is returned whole, so "LANG" and "LANG=C" have the same name.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// Close-on-exec keeps these descriptors out of programs started elsewhere in the process; the
// copies dup2 makes for the child do not carry the flag.
void MakePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
}

void SetNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// This process's ends of every child's pipes. A fork inherits them all, and a
// child holding another's input open would keep that one from ever seeing
// its end: a forked child closes them first. Slots rather than a locked list,
// so the child can read them whatever another thread was doing at the fork.
// Each slot holds a descriptor plus one, so that zero (as every slot starts)
// is an empty one.
std::atomic<int> parentEnds[256];

void AddParentEnd(int fd) {
  for (auto& slot : parentEnds) {
    int empty = 0;
    if (slot.compare_exchange_strong(empty, fd + 1)) return;
  }
}

void RemoveParentEnd(int fd) {
  for (auto& slot : parentEnds) {
    // Set again for each slot, since a failed exchange overwrites it with what the slot held.
    int held = fd + 1;
    if (slot.compare_exchange_strong(held, 0)) return;
  }
}

void CloseParentEnds() {
  for (auto& slot : parentEnds) {
    const int held = slot.exchange(0);
    if (held > 0) ::close(held - 1);
  }
}

// A write to a child that has closed its input raises SIGPIPE, which would
// end the test: the signal is held back for the write and taken back after.
ssize_t WriteWithoutSigpipe(int fd, const char* data, std::size_t size) {
  // The signal goes to the thread that writes, so blocking it in this thread is enough.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  ssize_t n;
  do {
    n = ::write(fd, data, size);
  } while (n < 0 && errno == EINTR);
  const int writeError = errno;
  // The blocked signal is now pending and would arrive as soon as the old mask returns, so it is
  // taken first, without waiting.
  if (n < 0 && writeError == EPIPE) {
    const timespec now{0, 0};
    ::sigtimedwait(&pipeSignal, nullptr, &now);
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = writeError;
  return n;
}

}  // namespace

// Changes apply in order and the last one for a name wins: "LANG" then "LANG=C" removes the
// inherited value and adds the new one, while "LANG" alone just removes it.
std::vector<std::string> MergedEnvironment(const Environment& changes) {
  std::vector<std::string> merged;
  for (char** e = environ; *e; ++e) merged.emplace_back(*e);
  for (const std::string& change : changes) {
    const std::string name = NameOf(change);
    std::erase_if(merged, [&](const std::string& entry) { return NameOf(entry) == name; });
    if (change.find('=') != std::string::npos) merged.push_back(change);
  }
  return merged;
}

Process Process::Launch(const std::function<pid_t(int in, int out, int err)>& spawn, Options options) {
  int in[2], out[2], err[2] = {-1, -1};
  MakePipe(in);
  MakePipe(out);
  if (options.captureError) MakePipe(err);
  // From here the object owns this process's ends, so the throw below closes them; pid_ is not yet
  // set then, and nothing is killed.
  Process process;
  process.in_ = in[1];
  process.out_fd_ = out[0];
  process.err_fd_ = err[0];
  for (int fd : {in[1], out[0], err[0]}) {
    if (fd < 0) continue;
    SetNonBlocking(fd);
    AddParentEnd(fd);
  }
  pid_t pid = -1;
  std::string failure;
  try {
    pid = spawn(in[0], out[1], options.captureError ? err[1] : STDERR_FILENO);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The child has its own copies by now. If these stayed open, its output would never reach an end
  // here, and a write after its exit would not fail.
  for (int fd : {in[0], out[1], err[1]}) {
    if (fd >= 0) ::close(fd);
  }
  if (pid <= 0) throw std::runtime_error(failure.empty() ? "cannot start the process" : failure);
  process.pid_ = pid;
  process.pendingInput_ = std::move(options.input);
  process.closeInputWhenWritten_ = options.closeInput;
  return process;
}

Process Process::Start(const std::string& program, const std::vector<std::string>& arguments, Options options) {
  std::vector<std::string> env = MergedEnvironment(options.environment);
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  return Launch(
      [&](int in, int out, int err) {
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
        if (err != STDERR_FILENO) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
        // Only standard input, output and error reach the child, whatever the
        // test process has open without close-on-exec.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid = -1;
        // No search in PATH takes place, so program has to be a path. The error comes back as the
        // result, not in errno.
        const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
        return pid;
      },
      std::move(options));
}

Process Process::Start(const std::string& program, const std::vector<std::string>& arguments) {
  return Start(program, arguments, Options{});
}

Process Process::Fork(const std::function<int()>& body, Options options) {
  // Copied because options is moved into Launch before the lambda runs.
  const Environment changes = options.environment;
  return Launch(
      [&](int in, int out, int err) {
        // What this process has buffered would otherwise be written twice,
        // once by the child.
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid > 0) return pid;
        // The slots already include this child's own pipes. With the write end of its input still
        // open, it would never see that input end.
        CloseParentEnds();
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        if (err != STDERR_FILENO) ::dup2(err, STDERR_FILENO);
        for (const std::string& change : changes) {
          const std::size_t equals = change.find('=');
          if (equals == std::string::npos) {
            ::unsetenv(change.c_str());
          } else {
            ::setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
          }
        }
        // Stays the exit status when body throws.
        int code = 125;
        try {
          code = body();
        } catch (const std::exception& e) {
          std::fprintf(stderr, "exception in the child: %s\n", e.what());
        } catch (...) {
          std::fprintf(stderr, "exception in the child\n");
        }
        // _exit flushes no stdio buffers, and it skips the exit handlers and static destructors
        // inherited from the parent.
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
      },
      std::move(options));
}

Process Process::Fork(const std::function<int()>& body) { return Fork(body, Options{}); }

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    // A child this object already holds is ended first. The source is left with -1 in its
    // descriptors and pid, so its destructor has nothing to end or close.
    release();
    pid_ = std::exchange(other.pid_, -1);
    in_ = std::exchange(other.in_, -1);
    out_fd_ = std::exchange(other.out_fd_, -1);
    err_fd_ = std::exchange(other.err_fd_, -1);
    pendingInput_ = std::move(other.pendingInput_);
    closeInputWhenWritten_ = other.closeInputWhenWritten_;
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    ended_ = other.ended_;
    status_ = other.status_;
    signal_ = other.signal_;
  }
  return *this;
}

Process::~Process() { release(); }

void Process::release() {
  // After a reap the system may give the pid to another process, so an ended child is never
  // signalled.
  if (pid_ > 0 && !ended_) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  closeFd(in_);
  closeFd(out_fd_);
  closeFd(err_fd_);
  pid_ = -1;
}

void Process::closeFd(int& fd) {
  if (fd < 0) return;
  // The slot is emptied before the close: once closed, the number can be reused and recorded by
  // another thread.
  RemoveParentEnd(fd);
  ::close(fd);
  fd = -1;
}

bool Process::reap(bool block) {
  if (ended_ || pid_ <= 0) return ended_;
  int status = 0;
  pid_t answered;
  do {
    // With WNOHANG the answer is 0 while the child runs, which leaves ended_ false.
    answered = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (answered < 0 && errno == EINTR);
  if (answered == pid_) {
    ended_ = true;
    status_ = status;
    signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return ended_;
}

int Process::exitCode() const {
  if (!ended_) return -1;
  // A child ended by SIGKILL, signal 9, gives 137.
  return signal_ ? 128 + signal_ : WEXITSTATUS(status_);
}

// Returns true once done() holds, false at the deadline or when poll fails. done() is asked before
// the time is checked, so text already buffered is found even with a timeout of zero.
bool Process::pump(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (in_ >= 0 && pendingInput_.empty() && closeInputWhenWritten_) closeFd(in_);
    reap(false);
    if (done()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;

    pollfd fds[3];
    nfds_t count = 0;
    // Watched only while text is queued; an idle pipe is nearly always writable and would make the
    // loop spin.
    if (in_ >= 0 && !pendingInput_.empty()) fds[count++] = {in_, POLLOUT, 0};
    if (out_fd_ >= 0) fds[count++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
    // The end of the child shows in no descriptor (another process may hold
    // its pipes): look again every few milliseconds.
    const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 10)));
    if (ready < 0 && errno != EINTR) return false;
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_) {
        const ssize_t n = WriteWithoutSigpipe(in_, pendingInput_.data(), pendingInput_.size());
        if (n > 0) {
          // A pipe may take only part of the text; the rest stays queued for the next turn.
          pendingInput_.erase(0, static_cast<std::size_t>(n));
        } else if (n < 0 && errno != EAGAIN) {
          pendingInput_.clear();  // the child no longer reads
          closeFd(in_);
        }
        continue;
      }
      // A reference, so that closeFd sets the member itself to -1 and the next turn no longer
      // polls it.
      int& fd = fds[i].fd == out_fd_ ? out_fd_ : err_fd_;
      std::string& text = fds[i].fd == out_fd_ ? out_ : err_;
      char buffer[16384];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        closeFd(fd);
      }
    }
  }
}

bool Process::write(const std::string& text, std::chrono::milliseconds timeout) {
  if (in_ < 0) return false;
  pendingInput_ += text;
  // Output is read during this wait too, so a child blocked on a full output pipe can go on and
  // read its input. After a timeout the unsent rest stays queued.
  pump([&] { return pendingInput_.empty() || in_ < 0; }, std::chrono::steady_clock::now() + timeout);
  // pump also empties the queue when the child stops reading, but then closes in_; hence the
  // second test.
  return pendingInput_.empty() && in_ >= 0;
}

void Process::closeInput() {
  closeInputWhenWritten_ = true;
  // With text still queued, pump closes the input once that is written.
  if (pendingInput_.empty()) closeFd(in_);
}

std::optional<std::string> Process::readLine(std::chrono::milliseconds timeout) {
  pump([&] { return out_.find('\n') != std::string::npos || out_fd_ < 0; },
       std::chrono::steady_clock::now() + timeout);
  const std::size_t newline = out_.find('\n');
  // Reached on a timeout or at the end of the output; an unfinished line stays in out_. With
  // "ok\nne" buffered, "ok" is returned and "ne" kept.
  if (newline == std::string::npos) return std::nullopt;
  std::string line = out_.substr(0, newline);
  out_.erase(0, newline + 1);
  return line;
}

bool Process::wait(std::chrono::milliseconds timeout) {
  // Once it has ended, what it wrote before is all in the pipes: read on
  // until they end, or briefly when another process still holds them.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!pump([&] { return ended_; }, deadline)) return false;
  pump([&] { return out_fd_ < 0 && err_fd_ < 0; },
       std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(200)));
  closeFd(in_);
  return true;
}

bool Process::kill(int signal, std::chrono::milliseconds timeout) {
  // A pid of -1 passed to the system's kill would signal every process this one may signal.
  if (pid_ <= 0) return false;
  if (!reap(false)) ::kill(pid_, signal);
  // Waiting also reaps the child and collects its last output; false means it had not ended in
  // time.
  return wait(timeout);
}

}  // namespace test_support
