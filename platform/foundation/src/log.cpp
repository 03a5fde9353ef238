// NSLog stand-in: one line per message on standard error, stamped with the
// real local time (not the process clock, which tests make virtual: a log
// line tells when it was written).
#include <platform/foundation/log.h>

#include <errno.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include <platform/foundation/format.h>

namespace platform {
namespace {

using Observer = std::function<void(const std::string&)>;

std::mutex& ObserverMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Held by shared_ptr so that a message is delivered outside the lock: an
// observer that logs, or one replaced from another thread, cannot deadlock.
std::shared_ptr<const Observer>& ObserverSlot() {
  static auto* slot = new std::shared_ptr<const Observer>;
  return *slot;
}

std::string Prefix() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm tm{};
  localtime_r(&now.tv_sec, &tm);
  char text[160];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld %s[%ld:%ld] ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, now.tv_nsec / 1000000,
                program_invocation_short_name, static_cast<long>(getpid()), static_cast<long>(syscall(SYS_gettid)));
  return text;
}

// One write call per line, so that lines from different threads never mix;
// a short write (a full pipe) is finished rather than dropped.
void WriteLine(const std::string& line) {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void Log(std::string_view message) {
  std::string line = Prefix();
  line.append(message);
  line += '\n';
  WriteLine(line);

  std::shared_ptr<const Observer> observer;
  {
    std::lock_guard<std::mutex> lock(ObserverMutex());
    observer = ObserverSlot();
  }
  if (observer) (*observer)(std::string(message));
}

void LogFormat(std::string_view format, std::initializer_list<Value> args) { Log(Format(format, args)); }

void SetLogObserverForTesting(std::function<void(const std::string& message)> observer) {
  std::shared_ptr<const Observer> next;
  if (observer) next = std::make_shared<const Observer>(std::move(observer));
  std::lock_guard<std::mutex> lock(ObserverMutex());
  ObserverSlot() = std::move(next);
}

}  // namespace platform
