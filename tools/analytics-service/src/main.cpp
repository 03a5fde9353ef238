// analytics-service: a local HTTPS server that speaks the analytics reporting
// protocol, for the demo and the tests. It records every request it receives
// and answers as it is told on standard input.
//
//   analytics-service [--host ADDR] [--port N] [--dir DIR] [--cert FILE --key FILE]
//                     [--cert-kind ca|self-signed|wrong-host] [--log FILE]
//
// It listens on ADDR (default 127.0.0.1) port N (default 0: any free port).
// DIR (default a new folder under $TMPDIR or /tmp) holds its certificate
// authority, ca.pem and ca-key.pem, made when absent and used as they are when
// present, so services sharing DIR share one CA; the server certificate
// server.pem and server-key.pem, made from the CA at every start for
// localhost, 127.0.0.1 and ::1; and the report log reports.jsonl, unless --log
// names another file. --cert and --key serve the given certificate instead.
// --cert-kind self-signed serves a certificate for the same names signed by
// its own key, and wrong-host one issued by the CA for wrong.example only:
// clients must refuse both. When an option is given twice, the last one counts.
//
// Once it accepts connections it prints one line,
//   listening port=<N> ca=<ca.pem> dir=<DIR> log=<log>   (absolute paths)
// and then reads commands, one per line, answering each with one line,
// "ok <command>" or "error <message>" (a line of more than 4096 bytes is
// not read as a command: "error line too long"):
//   status CODE [COUNT]    the next COUNT requests get CODE; without COUNT, the
//                          standing answer (for requests with nothing planned) does
//   delay SECONDS [COUNT]  the next COUNT get the default answer SECONDS late;
//                          without COUNT, the standing answer gets that delay
//   drop [COUNT]           the next COUNT (or, without COUNT, every request) get
//                          their connection closed without an answer
//   reset                  forget planned answers; the standing one is the default
//   stop | start           close the port and every connection / listen again on it
//   count                  "ok count=<N>": the requests received so far
//   quit                   exit (so does the end of input, SIGTERM or SIGINT)
// The default answer is 200 {"received":<seq>} on /api/v1/<key>/<code>/ and
// 404 elsewhere. Each request is appended to the log as one JSON object per
// line (its raw target and query, decoded parameters, headers, peer address
// and the answer given) before it is answered.
//
// Exit status: 0 when it ends normally, 1 when it cannot start, 2 for a bad
// command line.
#include <analytics-service/announcement.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "certificates.h"
#include "service.h"

namespace {

using analytics_service::Answer;
using analytics_service::CertKind;
using analytics_service::Service;

constexpr const char* kUsage =
    "usage: analytics-service [--host ADDR] [--port N] [--dir DIR] [--cert FILE --key FILE]\n"
    "                         [--cert-kind ca|self-signed|wrong-host] [--log FILE]\n";

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string dir;
  std::string certFile;
  std::string keyFile;
  CertKind certKind = CertKind::Signed;
  bool certKindGiven = false;
  std::string logFile;
};

std::optional<long long> ParseInteger(const std::string& text) {
  long long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--help" || name == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    if (name != "--host" && name != "--port" && name != "--dir" && name != "--cert" && name != "--key" &&
        name != "--cert-kind" && name != "--log") {
      throw UsageError("unknown argument " + name);
    }
    if (i + 1 >= argc) throw UsageError(name + " needs a value");
    const std::string value = argv[++i];
    if (name == "--host") {
      if (value.empty()) throw UsageError("--host needs an address");
      options.host = value;
    } else if (name == "--port") {
      auto port = ParseInteger(value);
      if (!port || *port < 0 || *port > 65535) throw UsageError("--port needs a number from 0 to 65535");
      options.port = static_cast<int>(*port);
    } else if (name == "--dir") {
      options.dir = value;
    } else if (name == "--cert") {
      options.certFile = value;
    } else if (name == "--key") {
      options.keyFile = value;
    } else if (name == "--log") {
      options.logFile = value;
    } else {
      if (value == "ca") options.certKind = CertKind::Signed;
      else if (value == "self-signed") options.certKind = CertKind::SelfSigned;
      else if (value == "wrong-host") options.certKind = CertKind::WrongHost;
      else throw UsageError("--cert-kind must be ca, self-signed or wrong-host");
      options.certKindGiven = true;
    }
    if (value.empty()) throw UsageError(name + " needs a value");
  }
  if (options.certFile.empty() != options.keyFile.empty()) throw UsageError("--cert and --key go together");
  if (!options.certFile.empty() && options.certKindGiven && options.certKind != CertKind::Signed) {
    throw UsageError("--cert-kind cannot be used with --cert");
  }
  return options;
}

std::string Absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

std::string MakeTemporaryDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/analytics-service-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder in " + pattern + ": " + std::strerror(errno));
  }
  return pattern;
}

// Standard output carries the answers another program waits for: each line
// goes out whole and at once. A reader that went away is not an error here.
void Say(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < line.size()) {
    std::size_t first = line.find_first_not_of(" \t\r", start);
    if (first == std::string::npos) break;
    std::size_t end = line.find_first_of(" \t\r", first);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(first, end - first));
    start = end;
  }
  return words;
}

struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

int ParseCount(const std::vector<std::string>& words, std::size_t index) {
  auto count = ParseInteger(words[index]);
  if (!count || *count < 1 || *count > 1000000) throw CommandError("COUNT must be a number from 1 to 1000000");
  return static_cast<int>(*count);
}

// Runs one control command; answers its output line and sets `quit` for quit.
std::string RunCommand(Service& service, const std::string& line, bool& quit) {
  const std::vector<std::string> words = Words(line);
  if (words.empty()) throw CommandError("empty command");
  std::string echo = words[0];
  for (std::size_t i = 1; i < words.size(); ++i) echo += " " + words[i];
  const std::string& name = words[0];
  auto expectWords = [&](std::size_t least, std::size_t most, const char* usage) {
    if (words.size() < least || words.size() > most) throw CommandError(std::string("usage: ") + usage);
  };

  if (name == "status") {
    expectWords(2, 3, "status CODE [COUNT]");
    auto code = ParseInteger(words[1]);
    if (!code || *code < 200 || *code > 599) throw CommandError("CODE must be a status from 200 to 599");
    if (words.size() == 3) {
      service.pushAnswers({Answer::Kind::Status, static_cast<int>(*code), 0.0}, ParseCount(words, 2));
    } else {
      service.setStandingStatus(static_cast<int>(*code));
    }
  } else if (name == "delay") {
    expectWords(2, 3, "delay SECONDS [COUNT]");
    const std::string& text = words[1];
    char* end = nullptr;
    errno = 0;
    double seconds = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || errno != 0 || !std::isfinite(seconds) || seconds < 0 ||
        seconds > 3600) {
      throw CommandError("SECONDS must be a number from 0 to 3600");
    }
    if (words.size() == 3) {
      service.pushAnswers({Answer::Kind::Default, 0, seconds}, ParseCount(words, 2));
    } else {
      service.setStandingDelay(seconds);
    }
  } else if (name == "drop") {
    expectWords(1, 2, "drop [COUNT]");
    if (words.size() == 2) {
      service.pushAnswers({Answer::Kind::Drop, 0, 0.0}, ParseCount(words, 1));
    } else {
      service.setStandingDrop();
    }
  } else if (name == "reset") {
    expectWords(1, 1, "reset");
    service.reset();
  } else if (name == "stop") {
    expectWords(1, 1, "stop");
    service.stop();
  } else if (name == "start") {
    expectWords(1, 1, "start");
    std::string error;
    if (!service.start(error)) throw CommandError(error);
  } else if (name == "count") {
    expectWords(1, 1, "count");
    return "ok count=" + std::to_string(service.count());
  } else if (name == "quit") {
    expectWords(1, 1, "quit");
    quit = true;
  } else {
    throw CommandError("unknown command " + name);
  }
  return "ok " + echo;
}

// No command comes near this; a longer line is answered with one error and
// not kept, so input without line breaks cannot grow the buffer for good.
constexpr std::size_t kMaximumLineBytes = 4096;

// Reads commands until quit, the end of input or a termination signal.
void ControlLoop(Service& service, int signalFd) {
  std::string buffer;
  bool quit = false;
  bool inputOpen = true;
  bool overlong = false;  // the line being read is too long; skip to its end
  auto runLine = [&](const std::string& line) {
    if (std::exchange(overlong, false)) {
      Say("error line too long");
      return;
    }
    try {
      Say(RunCommand(service, line, quit));
    } catch (const CommandError& e) {
      Say(std::string("error ") + e.what());
    }
  };
  while (!quit && inputOpen) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signalFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) return;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char chunk[4096];
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        inputOpen = false;
        if (!buffer.empty() || overlong) runLine(buffer);
        break;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
      std::size_t newline;
      while (!quit && (newline = buffer.find('\n')) != std::string::npos) {
        if (newline > kMaximumLineBytes) overlong = true;
        std::string line = overlong ? std::string() : buffer.substr(0, newline);
        buffer.erase(0, newline + 1);
        runLine(line);
      }
      if (buffer.size() > kMaximumLineBytes) {
        overlong = true;
        buffer.clear();
      }
    }
  }
}

int Run(const Options& options) {
  // Termination signals are read in the control loop; every thread made
  // later inherits this mask, so none of them is interrupted by one.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  if (::pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) throw std::runtime_error("cannot block signals");
  int signalFd = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) throw std::runtime_error(std::string("cannot watch signals: ") + std::strerror(errno));
  // A client that hangs up while being answered must not end the service.
  ::signal(SIGPIPE, SIG_IGN);

  std::string dir = options.dir.empty() ? MakeTemporaryDir() : options.dir;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!std::filesystem::is_directory(dir, ec)) throw std::runtime_error("cannot use the folder " + dir);
  dir = Absolute(dir);
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  analytics_service::Identity ca = analytics_service::LoadOrCreateCA(dir);
  analytics_service::Identity leaf;
  analytics_service::ServiceConfig config;
  config.host = options.host;
  config.port = options.port;
  config.logFile = Absolute(options.logFile.empty() ? dir + "/reports.jsonl" : options.logFile);
  if (!options.certFile.empty()) {
    analytics_service::LoadIdentity(options.certFile, options.keyFile);  // clear errors before serving
    config.certFile = options.certFile;
    config.keyFile = options.keyFile;
  } else {
    leaf = analytics_service::MakeServerIdentity(ca, options.certKind);
    analytics_service::WriteIdentity(leaf, dir + "/server.pem", dir + "/server-key.pem");
    config.identity = &leaf;
  }

  Service service(config);
  std::string error;
  if (!service.start(error)) throw std::runtime_error(error);
  Say(analytics_service::FormatAnnouncement({service.port(), dir + "/ca.pem", dir, config.logFile}));
  ControlLoop(service, signalFd);
  service.stop();
  ::close(signalFd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << "analytics-service: " << e.what() << " (try --help)" << std::endl;
    return 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& e) {
    std::cerr << "analytics-service: " << e.what() << std::endl;
    return 1;
  }
}
