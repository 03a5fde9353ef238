#include "service.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "report.h"

namespace analytics_service {
namespace {

// Enough workers that clients holding idle keep-alive connections do not
// starve new ones; each open connection keeps one worker.
constexpr std::size_t kWorkerThreads = 32;
constexpr std::size_t kKeepAliveMaxCount = 1000000;
constexpr time_t kKeepAliveTimeoutSeconds = 60;
constexpr std::size_t kMaxBodyBytes = 16u << 20;
constexpr std::size_t kMaxHeaderBytes = 64u << 10;
constexpr int kReadTimeoutMs = 5000;

// The TLS connection the current worker thread serves. A connection lives on
// one worker from its handshake to its end, so this names the connection of
// the request that the library could not parse (whose Request has no SSL yet).
thread_local SSL* tCurrentSSL = nullptr;

// Set when the connection of the request being answered on this thread must
// end once the answer has been written.
thread_local bool tCloseAfterAnswer = false;

// Set when this thread's handler answered with a status of 400 or more: the
// library then calls the error handler, which must leave such answers alone.
thread_local bool tOwnErrorAnswer = false;

double Now() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Headers that the HTTP library adds to each Request for its own handlers;
// they were not received, so the record leaves them out.
void RemoveLibraryHeaders(std::vector<std::pair<std::string, std::string>>& headers, const httplib::Request& request) {
  const std::pair<const char*, std::string> added[] = {
      {"REMOTE_ADDR", request.remote_addr},
      {"REMOTE_PORT", std::to_string(request.remote_port)},
      {"LOCAL_ADDR", request.local_addr},
      {"LOCAL_PORT", std::to_string(request.local_port)},
  };
  for (const auto& [name, value] : added) {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
      if (it->first == name && it->second == value) {
        headers.erase(std::next(it).base());
        break;
      }
    }
  }
}

// Reads from the connection's TLS stream at the point where the library
// stopped. The socket is non-blocking, so a read that wants more waits on
// poll, bounded.
bool ReadSome(SSL* ssl, char* buffer, int size, int& got) {
  for (;;) {
    got = SSL_read(ssl, buffer, size);
    if (got > 0) return true;
    int error = SSL_get_error(ssl, got);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) return false;
    pollfd p{SSL_get_fd(ssl), static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
  }
}

bool ReadHeaderBlock(SSL* ssl, std::string& block) {
  // One byte at a time: whatever follows the blank line belongs to the body
  // or to the next request, and must stay in the stream.
  while (block.size() < kMaxHeaderBytes) {
    if (block.ends_with("\r\n\r\n") || block == "\r\n" || block.ends_with("\n\n") || block == "\n") return true;
    char c;
    int got = 0;
    if (!ReadSome(ssl, &c, 1, got)) return false;
    block += c;
  }
  return false;
}

bool ReadExactly(SSL* ssl, std::size_t size, std::string& out) {
  char buffer[16384];
  while (out.size() < size) {
    int want = static_cast<int>(std::min(sizeof buffer, size - out.size()));
    int got = 0;
    if (!ReadSome(ssl, buffer, want, got)) return false;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

std::string Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

bool ParseHeaderBlock(const std::string& block, httplib::Headers& headers) {
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == std::string::npos) end = block.size();
    std::string_view line(block.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    std::string name(line.substr(0, colon));
    if (name.find_first_of(" \t") != std::string::npos) return false;
    headers.emplace(std::move(name), Trim(line.substr(colon + 1)));
  }
  return true;
}

// The library refuses a target with more than one "?", although a reporting
// client leaves "?" unescaped in values. It then answers 400 with the request
// line read and the headers still unread in the stream.
bool IsRefusedTarget(const httplib::Request& request) {
  std::size_t pieces = 0;
  httplib::detail::split(request.target.data(), request.target.data() + request.target.size(), '?',
                         [&](const char*, const char*) { ++pieces; });
  return pieces > 2;
}

void SetStatusAnswer(httplib::Response& response, int status) {
  response.status = status;
  if (status != 204 && status != 304) {
    response.set_content("{\"status\":" + std::to_string(status) + "}", "application/json");
  }
}

}  // namespace

Service::Service(ServiceConfig config) : config_(std::move(config)), port_(config_.port) {
  logFd_ = ::open(config_.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (logFd_ < 0) throw std::runtime_error("cannot open the log " + config_.logFile + ": " + std::strerror(errno));
}

Service::~Service() {
  stop();
  if (logFd_ >= 0) ::close(logFd_);
}

bool Service::start(std::string& error) {
  if (server_) return true;
  std::unique_ptr<httplib::SSLServer> server;
  if (config_.identity) {
    server = std::make_unique<httplib::SSLServer>(config_.identity->certificate.get(), config_.identity->key.get());
  } else {
    server = std::make_unique<httplib::SSLServer>(config_.certFile.c_str(), config_.keyFile.c_str());
  }
  if (!server->is_valid()) {
    error = "cannot set up TLS with the server certificate";
    return false;
  }
  // Knowing each connection lets stop() close idle keep-alive connections,
  // which the library would otherwise hold until their timeout.
  SSL_CTX_set_app_data(server->ssl_context(), this);
  SSL_CTX_set_info_callback(server->ssl_context(), &Service::InfoCallback);

  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Headers and body go out in separate writes; without this, each answer
  // on a kept-alive connection waits for the client's delayed ACK.
  server->set_tcp_nodelay(true);
  server->set_keep_alive_max_count(kKeepAliveMaxCount);
  server->set_keep_alive_timeout(kKeepAliveTimeoutSeconds);
  server->set_payload_max_length(kMaxBodyBytes);

  const httplib::Server::Handler handler = [this](const httplib::Request& request, httplib::Response& response) {
    handle(request, response, const_cast<SSL*>(request.ssl), true);
  };
  const std::string anything = "[\\s\\S]*";
  server->Get(anything, handler);
  server->Post(anything, handler);
  server->Put(anything, handler);
  server->Patch(anything, handler);
  server->Delete(anything, handler);
  server->Options(anything, handler);
  // The library calls its logger once an answer has been written.
  server->set_logger([](const httplib::Request&, const httplib::Response&) {
    if (std::exchange(tCloseAfterAnswer, false) && tCurrentSSL) ::shutdown(SSL_get_fd(tCurrentSSL), SHUT_RDWR);
  });
  server->set_error_handler(httplib::Server::HandlerWithResponse(
      [this](const httplib::Request& request, httplib::Response& response) { return handleError(request, response); }));

  if (port_ == 0) {
    int port = server->bind_to_any_port(config_.host);
    if (port <= 0) {
      error = "cannot listen on " + config_.host + ": " + std::strerror(errno);
      return false;
    }
    port_ = port;
  } else if (!server->bind_to_port(config_.host, port_)) {
    error = "cannot listen on " + config_.host + " port " + std::to_string(port_) + ": " + std::strerror(errno);
    return false;
  }

  httplib::SSLServer* raw = server.get();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  listener_ = std::thread([raw, ended] {
    raw->listen_after_bind();
    *ended = true;
  });
  // The port accepts once bound; waiting for the accept loop as well makes a
  // stop() right after this safe (the library ignores stop() before it runs).
  while (!raw->is_running() && !*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!raw->is_running()) {
    listener_.join();
    error = "the server stopped as soon as it started";
    return false;
  }
  server_ = std::move(server);
  return true;
}

void Service::stop() {
  if (!server_) return;
  server_->stop();
  {
    std::lock_guard lock(connectionsMutex_);
    for (Connection* connection : connections_) ::shutdown(connection->fd, SHUT_RDWR);
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  listener_.join();
  server_.reset();
  std::lock_guard lock(mutex_);
  stopping_ = false;
}

long long Service::count() const {
  std::lock_guard lock(mutex_);
  return count_;
}

void Service::pushAnswers(const Answer& answer, int count) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count; ++i) oneShot_.push_back(answer);
}

void Service::setStandingStatus(int status) {
  std::lock_guard lock(mutex_);
  standing_.kind = Answer::Kind::Status;
  standing_.status = status;
}

void Service::setStandingDelay(double seconds) {
  std::lock_guard lock(mutex_);
  standing_.delay = seconds;
}

void Service::setStandingDrop() {
  std::lock_guard lock(mutex_);
  standing_.kind = Answer::Kind::Drop;
}

void Service::reset() {
  std::lock_guard lock(mutex_);
  oneShot_.clear();
  standing_ = Answer{};
}

int Service::ConnectionIndex() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &Service::FreeConnection);
  return index;
}

void Service::InfoCallback(const SSL* ssl, int where, int) {
  if ((where & SSL_CB_HANDSHAKE_START) == 0) return;
  auto* service = static_cast<Service*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (service) service->connectionStarted(const_cast<SSL*>(ssl));
}

void Service::connectionStarted(SSL* ssl) {
  tCurrentSSL = ssl;
  tOwnErrorAnswer = false;
  tCloseAfterAnswer = false;
  // Later handshake messages (TLS 1.3 tickets, key updates) start again.
  if (SSL_get_ex_data(ssl, ConnectionIndex()) != nullptr) return;
  auto* connection = new Connection{this, SSL_get_fd(ssl)};
  if (!SSL_set_ex_data(ssl, ConnectionIndex(), connection)) {
    delete connection;
    return;
  }
  std::lock_guard lock(connectionsMutex_);
  connections_.insert(connection);
}

// Runs when the library frees a connection's SSL, which it does before it
// closes the socket: while stop() holds connectionsMutex_, every listed fd is
// still the connection's own.
void Service::FreeConnection(void* parent, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  if (tCurrentSSL == parent) tCurrentSSL = nullptr;
  auto* connection = static_cast<Connection*>(ptr);
  if (connection) connection->service->connectionEnded(connection);
}

void Service::connectionEnded(Connection* connection) {
  {
    std::lock_guard lock(connectionsMutex_);
    connections_.erase(connection);
  }
  delete connection;
}

httplib::Server::HandlerResponse Service::handleError(const httplib::Request& request, httplib::Response& response) {
  if (std::exchange(tOwnErrorAnswer, false)) return httplib::Server::HandlerResponse::Unhandled;
  SSL* ssl = tCurrentSSL;
  if (response.status != 400 || ssl == nullptr || !request.headers.empty() || request.method.empty() ||
      !IsRefusedTarget(request)) {
    return httplib::Server::HandlerResponse::Unhandled;
  }
  // Read the rest of the request that the library left, then answer it as
  // any other. The Request is the library's own non-const object.
  auto& mutableRequest = const_cast<httplib::Request&>(request);
  const int fd = SSL_get_fd(ssl);
  auto refuse = [&](int status) {
    response.status = status;
    response.set_content("cannot read this request\n", "text/plain");
    // Where the next request starts is unknown: answer with "Connection:
    // close", then end the connection once the answer is out.
    mutableRequest.headers.emplace("Connection", "close");
    tCloseAfterAnswer = true;
    return httplib::Server::HandlerResponse::Handled;
  };
  std::string block;
  if (!ReadHeaderBlock(ssl, block) || !ParseHeaderBlock(block, mutableRequest.headers)) return refuse(400);
  if (request.has_header("Transfer-Encoding")) return refuse(501);
  if (request.has_header("Content-Length")) {
    const std::string text = request.get_header_value("Content-Length");
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
      return refuse(400);
    }
    const std::size_t length = std::stoull(text);
    if (length > kMaxBodyBytes) return refuse(413);
    if (!ReadExactly(ssl, length, mutableRequest.body)) return refuse(400);
  }
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    char host[NI_MAXHOST];
    char port[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, port, sizeof port,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
      mutableRequest.remote_addr = host;
      mutableRequest.remote_port = std::atoi(port);
    }
  }
  response.status = 200;
  handle(request, response, ssl, false);
  tOwnErrorAnswer = false;
  return httplib::Server::HandlerResponse::Handled;
}

void Service::handle(const httplib::Request& request, httplib::Response& response, SSL* ssl, bool libraryHeaders) {
  ReceivedRequest received;
  received.method = request.method;
  received.target = request.target;
  received.headers.assign(request.headers.begin(), request.headers.end());
  if (libraryHeaders) RemoveLibraryHeaders(received.headers, request);
  if (request.has_header("Content-Length") || request.has_header("Transfer-Encoding")) received.body = request.body;
  received.peer = FormatPeer(request.remote_addr, request.remote_port);
  const bool reportPath = MatchReportPath(std::string_view(request.target).substr(0, request.target.find('?'))).has_value();

  Answer answer;
  long long seq = 0;
  {
    std::lock_guard lock(mutex_);
    seq = ++count_;
    if (oneShot_.empty()) {
      answer = standing_;
    } else {
      answer = oneShot_.front();
      oneShot_.pop_front();
    }
    std::optional<int> status;
    if (answer.kind == Answer::Kind::Status) status = answer.status;
    if (answer.kind == Answer::Kind::Default) status = reportPath ? 200 : 404;
    // Written under the lock, so the log's order is the order of seq.
    writeLogLine(ReportLine(ReportRecord(received, seq, Now(), status, answer.delay)));
  }

  if (answer.delay > 0) {
    std::unique_lock lock(mutex_);
    stopped_.wait_for(lock, std::chrono::duration<double>(answer.delay), [this] { return stopping_; });
  }

  switch (answer.kind) {
    case Answer::Kind::Drop:
      // No byte of a response reaches the client: the library's write fails
      // on the shut socket and it closes the connection.
      if (ssl) ::shutdown(SSL_get_fd(ssl), SHUT_RDWR);
      response.status = 200;
      return;
    case Answer::Kind::Status:
      SetStatusAnswer(response, answer.status);
      break;
    case Answer::Kind::Default:
      if (reportPath) {
        response.status = 200;
        response.set_content("{\"received\":" + std::to_string(seq) + "}", "application/json");
      } else {
        response.status = 404;
        response.set_content("not found\n", "text/plain");
      }
      break;
  }
  tOwnErrorAnswer = response.status >= 400;
}

void Service::writeLogLine(const std::string& line) {
  const std::string text = line + "\n";
  // One write of the whole line to an O_APPEND file: readers never see a
  // part of it, and it is in the file before the answer goes out.
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(logFd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::cerr << "analytics-service: cannot write the log " << config_.logFile << ": " << std::strerror(errno)
                << std::endl;
      return;
    }
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace analytics_service
