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

std::mutex& LogObserver::mutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::shared_ptr<const LogObserver::Function>& LogObserver::slot() {
  static auto* slot = new std::shared_ptr<const Function>;
  return *slot;
}

void Log(std::string_view message) {
  std::string line = Prefix();
  line.append(message);
  line += '\n';
  WriteLine(line);

  std::shared_ptr<const LogObserver::Function> observer;
  {
    std::lock_guard<std::mutex> lock(LogObserver::mutex());
    observer = LogObserver::slot();
  }
  if (observer) (*observer)(std::string(message));
}

void LogFormat(std::string_view format, std::initializer_list<Value> args) { Log(Format(format, args)); }

}  // namespace platform
