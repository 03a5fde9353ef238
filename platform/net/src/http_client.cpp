// The HTTP client over libcurl (OpenSSL backend): one multi handle and one
// easy handle per client, driven by the client's transfer thread, so that the
// connection stays alive from one call to the next and a cancellation can
// wake a transfer that waits on the network.
#include <platform/net/http_client.h>

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include <platform/foundation/device.h>
#include <platform/foundation/log.h>
#include <platform/foundation/runloop.h>

namespace platform {
namespace {

// A body larger than this fails the call instead of exhausting the host's
// memory on a misbehaving server.
constexpr std::size_t kMaximumBodyBytes = 64u * 1024u * 1024u;
// Timeouts are handed to curl in milliseconds; this bound keeps a huge
// interval from overflowing and still means "wait for good".
constexpr double kMaximumTimeoutMilliseconds = 2147483647.0;
// Only a bound for curl_multi_poll: curl's timers and curl_multi_wakeup end
// each wait earlier.
constexpr int kLongestPollMilliseconds = 60000;
// Loopback traffic never goes through a proxy: a test server or a local
// service must be reached directly.
constexpr char kLoopbackHosts[] = "localhost,127.0.0.1,::1";

void InitializeCurlOnce() {
  // curl_global_init is not thread-safe; clients may be made on any thread.
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) Log("HTTPClient: libcurl could not be initialized");
  });
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A field name is an HTTP token: anything else (a colon, white space, a line
// break) would let a caller write header lines of its own.
bool IsFieldName(std::string_view name) {
  if (name.empty()) return false;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
    if (!token) return false;
  }
  return true;
}

bool IsFieldValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::shared_ptr<Error> MakeError(std::int64_t code, const std::string& description, const std::string& url,
                                 Dictionary extra = {}) {
  Dictionary userInfo{{NSLocalizedDescriptionKey, description}, {NSErrorFailingURLStringKey, url}};
  for (const auto& [key, value] : extra) userInfo.setObject(value, key);
  return std::make_shared<Error>(NSURLErrorDomain, code, std::move(userInfo));
}

std::shared_ptr<Error> CancelledError(const std::string& url) {
  return MakeError(URLErrorCancelled, "cancelled", url);
}

struct URLFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using ParsedURL = std::unique_ptr<CURLU, URLFree>;

// Reads the URL text with libcurl's own parser. The transfer is handed the
// parsed URL itself, so what is judged here is exactly what goes out. Answers
// 0 for an absolute http or https URL with a host, else the error code of the
// call.
std::int64_t ParseURL(const std::string& url, ParsedURL& parsed) {
  parsed.reset(curl_url());
  if (!parsed) return URLErrorUnknown;
  const CURLUcode result = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (result == CURLUE_UNSUPPORTED_SCHEME) return URLErrorUnsupportedURL;
  if (result != CURLUE_OK) return URLErrorBadURL;
  char* scheme = nullptr;
  std::int64_t code = URLErrorBadURL;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
    // curl also reads the other protocols it was built with; this client
    // speaks HTTP only.
    const std::string_view name(scheme);
    code = name == "http" || name == "https" ? 0 : std::int64_t{URLErrorUnsupportedURL};
  }
  curl_free(scheme);
  return code;
}

// The URL with the query text appended: after "&" when the URL has a query
// already, else after "?"; before a fragment, which the server never sees.
std::string URLWithQuery(const std::string& url, const std::string& query) {
  const std::size_t fragment = url.find('#');
  const std::size_t end = fragment == std::string::npos ? url.size() : fragment;
  const bool hasQuery = url.find('?') < end;
  std::string result = url.substr(0, end);
  result += hasQuery ? "&" : "?";
  result += query;
  result += url.substr(end);
  return result;
}

std::string ReasonForStatus(long status) {
  switch (status) {
    case 300: return "multiple choices";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "unmodified";
    case 307: return "temporarily redirected";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 413: return "request too large";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    default: break;
  }
  if (status >= 100 && status < 200) return "informational";
  if (status >= 300 && status < 400) return "redirected";
  if (status >= 400 && status < 500) return "client error";
  return "server error";
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One call, built completely when it is queued.
struct Operation {
  std::string method;
  std::string url;
  // The URL as libcurl read it when the call was built; the transfer sends it.
  ParsedURL parsedURL;
  std::unique_ptr<curl_slist, SlistFree> headers;
  bool hasBody = false;
  std::string body;
  long timeoutMilliseconds = 0;
  HTTPClient::Completion completion;
  // Called on the client's thread once the call has succeeded.
  std::function<void()> succeeded;
  // Set when the call cannot be made at all; reported when its turn comes.
  std::shared_ptr<Error> buildError;
  std::atomic<bool> cancelled{false};
};

struct Outcome {
  std::optional<Data> body;
  std::shared_ptr<Error> error;
};

// What a transfer collects on the transfer thread.
struct Received {
  Data body;
  bool tooLarge = false;
};

size_t WriteBody(char* bytes, size_t size, size_t count, void* user) {
  auto* received = static_cast<Received*>(user);
  const size_t length = size * count;
  if (received->body.size() + length > kMaximumBodyBytes) {
    received->tooLarge = true;
    return 0;  // curl stops the transfer
  }
  received->body.insert(received->body.end(), bytes, bytes + length);
  return length;
}

// Adds the extra trust anchors to the store of each TLS context curl makes,
// next to the system's CA bundle that curl has loaded.
CURLcode AddTrustAnchors(CURL*, void* sslContext, void* user) {
  const auto* anchors = static_cast<const std::vector<X509*>*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
  if (!store) return CURLE_SSL_CERTPROBLEM;
  for (X509* certificate : *anchors) X509_STORE_add_cert(store, certificate);
  ERR_clear_error();  // a certificate that is there already is no failure
  return CURLE_OK;
}

std::vector<X509*> ReadTrustAnchors() {
  std::vector<X509*> anchors;
  const char* path = std::getenv("PLATFORM_TRUST_ANCHORS");
  if (!path || !*path) return anchors;
  BIO* file = BIO_new_file(path, "r");
  if (file) {
    while (X509* certificate = PEM_read_bio_X509(file, nullptr, nullptr, nullptr)) anchors.push_back(certificate);
    BIO_free(file);
  }
  ERR_clear_error();  // the end of the file reads as an error
  if (anchors.empty()) Log(std::string("HTTPClient: no trust anchors could be read from ") + path);
  return anchors;
}

// The hosts that bypass the proxy: loopback, and what the environment names.
std::string NoProxyHosts() {
  std::string hosts = kLoopbackHosts;
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string_view list(value);
    while (!list.empty()) {
      const std::size_t comma = list.find(',');
      std::string_view entry = list.substr(0, comma);
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
      while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
      if (entry.empty()) continue;
      if (entry == "*") return "*";
      hosts += ",";
      hosts += entry;
    }
  }
  return hosts;
}

std::shared_ptr<Error> ErrorForCurlResult(CURLcode result, const Received& received, const char* detail,
                                          const std::string& url) {
  switch (result) {
    case CURLE_OPERATION_TIMEDOUT: return MakeError(URLErrorTimedOut, "The request timed out.", url);
    case CURLE_COULDNT_RESOLVE_HOST:
      return MakeError(URLErrorCannotFindHost, "A server with the specified hostname could not be found.", url);
    case CURLE_COULDNT_CONNECT: return MakeError(URLErrorCannotConnectToHost, "Could not connect to the server.", url);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return MakeError(URLErrorServerCertificateUntrusted, "The certificate for this server is invalid.", url);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
      return MakeError(URLErrorSecureConnectionFailed,
                       "An SSL error has occurred and a secure connection to the server cannot be made.", url);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return MakeError(URLErrorNetworkConnectionLost, "The network connection was lost.", url);
    case CURLE_URL_MALFORMAT: return MakeError(URLErrorBadURL, "bad URL", url);
    case CURLE_UNSUPPORTED_PROTOCOL: return MakeError(URLErrorUnsupportedURL, "unsupported URL", url);
    case CURLE_ABORTED_BY_CALLBACK: return CancelledError(url);
    default: break;
  }
  if (received.tooLarge) return MakeError(URLErrorUnknown, "The response is too large.", url);
  return MakeError(URLErrorUnknown, detail && *detail ? detail : curl_easy_strerror(result), url);
}

}  // namespace

struct HTTPClient::State {
  mutable std::mutex mutex;
  std::condition_variable wake;

  // Shared request settings.
  std::vector<std::pair<std::string, std::string>> headers;
  double timeout = kDefaultRequestTimeout;
  std::uint64_t cachePolicy = 0;

  // The queue: the waiting operations in order, and the one being run.
  std::deque<std::shared_ptr<Operation>> waiting;
  std::shared_ptr<Operation> running;
  // The last finished operation, when its report waits for the next call to
  // be on the wire (see run()).
  std::shared_ptr<Operation> finished;
  Outcome finishedOutcome;
  bool suspended = false;
  bool stopping = false;

  // Set up before the transfer thread starts and read-only afterwards; the
  // handles are used on the transfer thread only (curl_multi_wakeup excepted,
  // which any thread may call).
  std::vector<X509*> anchors;
  std::string noProxy;
  // Whether libcurl's built-in CA bundle file and folder exist. A missing one
  // is left out, so that the trust anchors alone still verify servers on a
  // machine without the system's bundle, instead of every call failing.
  bool systemCAFile = true;
  bool systemCAPath = true;
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::thread worker;

  ~State() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    for (X509* certificate : anchors) X509_free(certificate);
  }

  // Puts a built call at the end of the queue.
  void enqueue(std::shared_ptr<Operation> op);
  void run();
  Outcome transfer(Operation& op);
  // Posts the operation's completion to the main run loop. Called with the
  // mutex held, so that completions are posted in the order the operations
  // finish and a cancellation sees each operation either present or done.
  static void report(const std::shared_ptr<Operation>& op, Outcome outcome);
  // Reports the finished operation that waits, if one does (mutex held).
  void reportFinishedLocked() {
    if (!finished) return;
    report(finished, std::move(finishedOutcome));
    finished.reset();
    finishedOutcome = Outcome{};
  }
};

void HTTPClient::State::enqueue(std::shared_ptr<Operation> op) {
  bool wakeWorker = false;
  {
    std::lock_guard lock(mutex);
    if (worker.joinable() && !stopping) {
      waiting.push_back(std::move(op));
      // A suspended queue is woken by resume(); waking the thread for each
      // call queued meanwhile would only put it back to sleep.
      wakeWorker = !suspended;
    } else {
      // Without a transfer thread the call can only fail, still on the main
      // queue and still once.
      report(op, Outcome{std::nullopt, MakeError(URLErrorUnknown, "no transfer thread", op->url)});
    }
  }
  if (wakeWorker) wake.notify_one();
}

void HTTPClient::State::report(const std::shared_ptr<Operation>& op, Outcome outcome) {
  if (!op->completion) return;
  DispatchMainAsync([completion = std::move(op->completion), outcome = std::move(outcome)] {
    completion(outcome.body, outcome.error);
  });
}

void HTTPClient::State::run() {
  std::unique_lock lock(mutex);
  for (;;) {
    const auto ready = [&] { return stopping || (!suspended && !waiting.empty()); };
    // Nothing is held back while the thread waits for work.
    if (!ready()) reportFinishedLocked();
    wake.wait(lock, ready);
    if (stopping) break;
    running = std::move(waiting.front());
    waiting.pop_front();
    std::shared_ptr<Operation> op = running;
    lock.unlock();

    Outcome outcome;
    // Set once the transfer has its answer: a cancel that comes later (while
    // `succeeded` runs, say) finds nothing to stop, and the answer stands.
    bool answered = false;
    if (!op->cancelled) {
      if (op->buildError) {
        outcome.error = op->buildError;
      } else if (!Device::current().networkReachable()) {
        outcome.error = MakeError(URLErrorNotConnectedToInternet, "The Internet connection appears to be offline.",
                                  op->url);
      } else {
        try {
          outcome = transfer(*op);
          answered = !outcome.error || outcome.error->code() != URLErrorCancelled;
        } catch (const std::exception& e) {
          outcome = Outcome{std::nullopt, MakeError(URLErrorUnknown, e.what(), op->url)};
        }
      }
    }

    // Before the next call starts, and outside the lock, so that what it waits
    // for never holds up a caller of the client.
    if (!outcome.error && answered && op->succeeded) op->succeeded();

    lock.lock();
    running.reset();
    if (op->cancelled && !answered) outcome = Outcome{std::nullopt, CancelledError(op->url)};
    reportFinishedLocked();
    if (ready() && !stopping) {
      // Waking the main thread costs the time of a thread switch. With the
      // next call due at once, the report goes out once that call is on the
      // wire (transfer() sends it), while this thread would only wait for
      // the server; the order of the reports stays the order of the calls.
      finished = op;
      finishedOutcome = std::move(outcome);
    } else {
      report(op, std::move(outcome));
    }
  }
  reportFinishedLocked();
  // The client is going away: whatever waits is cancelled.
  while (!waiting.empty()) {
    report(waiting.front(), Outcome{std::nullopt, CancelledError(waiting.front()->url)});
    waiting.pop_front();
  }
}

Outcome HTTPClient::State::transfer(Operation& op) {
  if (!multi || !easy) return Outcome{std::nullopt, MakeError(URLErrorUnknown, "no HTTP transport", op.url)};

  // A reset keeps the connection cache (it belongs to the multi handle), so
  // every call starts from the same options and still reuses the connection.
  curl_easy_reset(easy);
  char detail[CURL_ERROR_SIZE] = {0};
  Received received;
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(easy, CURLOPT_CURLU, op.parsedURL.get());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!systemCAFile) curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  if (!systemCAPath) curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  if (!anchors.empty()) {
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &anchors);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, AddTrustAnchors);
  }
  curl_easy_setopt(easy, CURLOPT_NOPROXY, noProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, op.timeoutMilliseconds);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, op.timeoutMilliseconds);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, op.headers.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &received);
  if (op.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (op.hasBody) {
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(op.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, op.body.c_str());
    if (op.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, op.method.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (op.method != "GET") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, op.method.c_str());
  }

  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    return Outcome{std::nullopt, MakeError(URLErrorUnknown, "the transfer could not be started", op.url)};
  }
  CURLcode result = CURLE_OK;
  bool done = false;
  bool previousReported = false;
  while (!done) {
    int active = 0;
    if (curl_multi_perform(multi, &active) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    if (!previousReported) {
      // The call is under way: the report of the one before it goes now.
      std::lock_guard lock(mutex);
      reportFinishedLocked();
      previousReported = true;
    }
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
        result = message->data.result;
        done = true;
      }
    }
    if (done) break;
    if (op.cancelled) {
      result = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    // Returns when the socket is ready, curl's own timer (the call's timeout
    // at the latest) is due, or a cancellation wakes it.
    if (curl_multi_poll(multi, nullptr, 0, kLongestPollMilliseconds, nullptr) != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
  }
  long status = 0;
  if (done && result == CURLE_OK) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // Removing an unfinished transfer closes its connection: a stopped call
  // leaves nothing half-read behind for the next one.
  curl_multi_remove_handle(multi, easy);
  // The handle must not keep pointers to this call's buffers and headers.
  curl_easy_reset(easy);

  if (!done || result != CURLE_OK) return Outcome{std::nullopt, ErrorForCurlResult(result, received, detail, op.url)};
  if (status >= 200 && status <= 299) {
    if (op.method == "HEAD") return Outcome{};
    return Outcome{std::move(received.body), nullptr};
  }
  Dictionary extra{{HTTPStatusCodeErrorKey, static_cast<std::int64_t>(status)},
                   {HTTPResponseBodyErrorKey, std::move(received.body)}};
  return Outcome{std::nullopt,
                 MakeError(URLErrorBadServerResponse,
                           "Request failed: " + ReasonForStatus(status) + " (" + std::to_string(status) + ")", op.url,
                           std::move(extra))};
}

HTTPClient::HTTPClient() : state_(std::make_shared<State>()) {
  InitializeCurlOnce();
  State& s = *state_;
  s.anchors = ReadTrustAnchors();
  s.noProxy = NoProxyHosts();
  s.multi = curl_multi_init();
  s.easy = curl_easy_init();
  if (!s.multi || !s.easy) Log("HTTPClient: no transfer handles; every call will fail");
  if (s.easy) {
    char* file = nullptr;
    char* folder = nullptr;
    curl_easy_getinfo(s.easy, CURLINFO_CAINFO, &file);
    curl_easy_getinfo(s.easy, CURLINFO_CAPATH, &folder);
    std::error_code ignored;
    s.systemCAFile = file && std::filesystem::is_regular_file(file, ignored);
    s.systemCAPath = folder && std::filesystem::is_directory(folder, ignored);
    if (!s.systemCAFile && !s.systemCAPath) Log("HTTPClient: the system's CA bundle is missing; only the trust anchors verify servers");
  }
  if (s.easy && !s.anchors.empty() &&
      curl_easy_setopt(s.easy, CURLOPT_SSL_CTX_FUNCTION, AddTrustAnchors) != CURLE_OK) {
    // Only OpenSSL-based libcurl builds can take them.
    Log("HTTPClient: this libcurl's TLS backend cannot take the extra trust anchors");
  }
  setValueForHTTPHeaderField(DefaultAcceptLanguage(), "Accept-Language");
  setValueForHTTPHeaderField(DefaultUserAgent(), "User-Agent");
  try {
    s.worker = std::thread([state = state_.get()] { state->run(); });
  } catch (const std::exception& e) {
    Log(std::string("HTTPClient: the transfer thread could not be started: ") + e.what());
  }
}

HTTPClient::~HTTPClient() {
  State& s = *state_;
  {
    std::lock_guard lock(s.mutex);
    s.stopping = true;
    if (s.running) s.running->cancelled = true;
  }
  s.wake.notify_all();
  if (s.multi) curl_multi_wakeup(s.multi);
  if (s.worker.joinable()) {
    s.worker.join();
  } else {
    // No thread ever ran the queue: report what it holds from here.
    std::lock_guard lock(s.mutex);
    for (const auto& op : s.waiting) State::report(op, Outcome{std::nullopt, CancelledError(op->url)});
    s.waiting.clear();
  }
}

std::vector<std::pair<std::string, std::string>> HTTPClient::HTTPRequestHeaders() const {
  std::lock_guard lock(state_->mutex);
  return state_->headers;
}

std::optional<std::string> HTTPClient::valueForHTTPHeaderField(std::string_view field) const {
  std::lock_guard lock(state_->mutex);
  for (const auto& [name, value] : state_->headers) {
    if (EqualsIgnoringCase(name, field)) return value;
  }
  return std::nullopt;
}

void HTTPClient::setValueForHTTPHeaderField(const std::optional<std::string>& value, std::string_view field) {
  if (!IsFieldName(field)) {
    Log("HTTPClient: refused a header field whose name is not an HTTP token");
    return;
  }
  if (value && !IsFieldValue(*value)) {
    // The value is left out of the log: it is the caller's, and may be a secret.
    Log("HTTPClient: refused a value with a line break or NUL for the header field " + std::string(field));
    return;
  }
  std::lock_guard lock(state_->mutex);
  auto& headers = state_->headers;
  auto it = std::find_if(headers.begin(), headers.end(),
                         [&](const auto& entry) { return EqualsIgnoringCase(entry.first, field); });
  if (!value) {
    if (it != headers.end()) headers.erase(it);
  } else if (it != headers.end()) {
    it->second = *value;
  } else {
    headers.emplace_back(std::string(field), *value);
  }
}

double HTTPClient::timeoutInterval() const {
  std::lock_guard lock(state_->mutex);
  return state_->timeout;
}

void HTTPClient::setTimeoutInterval(double seconds) {
  std::lock_guard lock(state_->mutex);
  state_->timeout = seconds;
}

std::uint64_t HTTPClient::cachePolicy() const {
  std::lock_guard lock(state_->mutex);
  return state_->cachePolicy;
}

void HTTPClient::setCachePolicy(std::uint64_t policy) {
  std::lock_guard lock(state_->mutex);
  state_->cachePolicy = policy;
}

void HTTPClient::dataTask(const std::string& method, const std::string& URLString,
                          const std::optional<Dictionary>& parameters, Completion completion) {
  dataTask(method, URLString, parameters, nullptr, std::move(completion));
}

void HTTPClient::dataTask(const std::string& method, const std::string& URLString,
                          const std::optional<Dictionary>& parameters, std::function<void()> succeeded,
                          Completion completion) {
  auto op = std::make_shared<Operation>();
  op->completion = std::move(completion);
  op->succeeded = std::move(succeeded);
  op->method = method;
  op->url = URLString;
  try {
    std::vector<std::pair<std::string, std::string>> headers;
    double timeout = 0;
    {
      std::lock_guard lock(state_->mutex);
      headers = state_->headers;
      timeout = state_->timeout;
    }
    const bool queryInURL = method == "GET" || method == "HEAD" || method == "DELETE";
    const bool queryInBody = method == "POST" || method == "PUT" || method == "PATCH";
    if (!queryInURL && !queryInBody) {
      op->buildError = MakeError(URLErrorUnsupportedURL, "unsupported URL", URLString);
    } else {
      const std::optional<std::string> query =
          parameters ? std::optional<std::string>(QueryStringFromParameters(*parameters)) : std::nullopt;
      if (queryInURL && query) op->url = URLWithQuery(URLString, *query);
      if (queryInBody) {
        op->hasBody = true;
        op->body = query.value_or("");
        const bool hasContentType = std::any_of(headers.begin(), headers.end(), [](const auto& entry) {
          return EqualsIgnoringCase(entry.first, "Content-Type");
        });
        if (!hasContentType) headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        // The body goes out at once, not after a "100 Continue" round trip.
        const bool hasExpect = std::any_of(headers.begin(), headers.end(),
                                           [](const auto& entry) { return EqualsIgnoringCase(entry.first, "Expect"); });
        if (!hasExpect) headers.emplace_back("Expect", "");
      }
      if (const std::int64_t code = ParseURL(op->url, op->parsedURL); code != 0) {
        op->buildError = MakeError(code, code == URLErrorUnsupportedURL ? "unsupported URL" : "bad URL", op->url);
      }
    }
    for (const auto& [name, value] : headers) {
      // "Name;" is curl's way to send a field with an empty value; "Expect:"
      // (empty after the colon) removes curl's own field.
      const std::string line =
          value.empty() ? name + (EqualsIgnoringCase(name, "Expect") ? ":" : ";") : name + ": " + value;
      // The list's head stays the same once it exists.
      curl_slist* head = curl_slist_append(op->headers.get(), line.c_str());
      if (!head) throw std::bad_alloc();
      if (!op->headers) op->headers.reset(head);
    }
    const double milliseconds = std::isfinite(timeout) && timeout > 0 ? std::ceil(timeout * 1000) : kDefaultRequestTimeout * 1000;
    op->timeoutMilliseconds = static_cast<long>(std::min(milliseconds, kMaximumTimeoutMilliseconds));
  } catch (const std::exception& e) {
    op->buildError = MakeError(URLErrorUnknown, std::string("the call could not be built: ") + e.what(), URLString);
  }
  state_->enqueue(std::move(op));
}

void HTTPClient::badURLTask(const std::string& URLString, const std::string& reason, Completion completion) {
  auto op = std::make_shared<Operation>();
  op->completion = std::move(completion);
  op->url = URLString;
  op->buildError = MakeError(URLErrorBadURL, reason, URLString);
  state_->enqueue(std::move(op));
}

void HTTPClient::suspend() {
  std::lock_guard lock(state_->mutex);
  state_->suspended = true;
}

void HTTPClient::resume() {
  {
    std::lock_guard lock(state_->mutex);
    state_->suspended = false;
  }
  state_->wake.notify_all();
}

bool HTTPClient::isSuspended() const {
  std::lock_guard lock(state_->mutex);
  return state_->suspended;
}

void HTTPClient::cancelAllOperations() {
  bool wakeTransfer = false;
  {
    std::lock_guard lock(state_->mutex);
    for (const auto& op : state_->waiting) op->cancelled = true;
    if (state_->running) {
      state_->running->cancelled = true;
      wakeTransfer = true;
    }
  }
  if (wakeTransfer && state_->multi) curl_multi_wakeup(state_->multi);
}

std::size_t HTTPClient::operationCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiting.size() + (state_->running ? 1 : 0) + (state_->finished ? 1 : 0);
}

bool HTTPClient::isBusy() const {
  std::lock_guard lock(state_->mutex);
  return state_->running || state_->finished || (!state_->suspended && !state_->waiting.empty());
}

}  // namespace platform
