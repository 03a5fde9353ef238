// The device's HTTP client: HTTPS calls run one at a time on a serial
// operation queue, with their completions on the main queue.
//
// A client owns one set of shared request settings (header fields, timeout,
// cache policy) that every call takes as they are when the call is built, one
// serial operation queue, and one transfer thread of its own on which the
// operations' transfers run, one at a time, over a connection that is kept
// alive across calls.
//
//   auto client = std::make_shared<platform::HTTPClient>();
//   client->setValueForHTTPHeaderField("abc", "X-Token");
//   client->dataTask("GET", "https://example.com/api/v1/KEY/evt/", params,
//                    [](std::optional<platform::Data> body, std::shared_ptr<platform::Error> error) {
//                      // on the main thread
//                    });
//
// Calls. dataTask() builds the call at once (URL, query, headers, timeout)
// and queues it; its completion is later called exactly once, on the main
// queue, with the response body and no error when the call succeeded, or
// with no body and the error when it failed. "HEAD" delivers no body: a
// successful HEAD completes with neither. The URL text is read by libcurl's
// own URL parser, and the transfer sends the URL as that parser read it, so
// the two never disagree: a text it does not read as an absolute http or
// https URL with a host fails the call (URLErrorBadURL, or
// URLErrorUnsupportedURL for another scheme); it never stops the process.
//
// The wire:
//   - The query text (QueryStringFromParameters) is built whenever the call
//     has a parameter dictionary, also an empty one. For "GET", "HEAD" and
//     "DELETE" it is appended to the URL ("?" or "&" when the URL has a query
//     already; before a "#" fragment, which is never sent); for the other
//     methods it is the body (empty without parameters), with the header
//     "Content-Type: application/x-www-form-urlencoded" unless the shared
//     fields carry one. A body goes out at once, without "Expect:
//     100-continue".
//   - Every call carries the shared header fields. The defaults are
//     "Accept-Language" (DefaultAcceptLanguage) and "User-Agent"
//     (DefaultUserAgent). Field names compare without regard to case.
//   - The timeout of a call (the shared timeoutInterval when it is built;
//     one that is not a positive number gives kDefaultRequestTimeout) bounds
//     the whole call, connecting included: URLErrorTimedOut (-1001).
//   - A response body of more than 64 MiB fails the call (URLErrorUnknown)
//     rather than exhaust the host's memory.
//   - A status from 200 to 299 succeeds, whatever the content type; any other
//     status fails with URLErrorBadServerResponse (-1011). Redirects are not
//     followed: a 3xx status fails the same way.
//   - Server trust: the whole certificate chain and the host name are
//     verified against the system's CA bundle plus the PEM certificates named
//     by PLATFORM_TRUST_ANCHORS (read when the client is made). Verification
//     is never switched off; an untrusted, self-signed or wrong-host
//     certificate fails the call with URLErrorServerCertificateUntrusted
//     (-1202). No certificate is pinned, and the client presents no
//     certificate of its own.
//   - While the device's network is unreachable (Device fact NetworkReachable
//     false) a call fails with URLErrorNotConnectedToInternet (-1009) when
//     its turn comes.
//   - The environment's proxy settings are honoured, except for loopback
//     hosts. The cache policy is recorded and handed on; this client keeps no
//     cache.
//
// The queue. suspend() holds back the operations that have not started (a
// running one goes on); resume() releases them. cancelAllOperations() cancels
// every operation, running or waiting: a running transfer is stopped and
// reports URLErrorCancelled (-999) at once; a waiting one reports -999 when
// the queue next reaches it, which for a suspended queue is after resume().
// A call whose transfer has ended keeps its answer, whatever cancel comes
// before its completion runs.
// operationCount() counts the operations waiting and running, and each finished
// one until its completion has been handed to the main queue. isBusy() tells
// whether the client's thread has something it can do now: a call running,
// calls waiting while the queue runs, or a completion not yet handed to the
// main queue. Destroying the
// client stops the running transfer and reports every operation still queued
// as cancelled.
//
// Errors are platform::Error values in NSURLErrorDomain with a localized
// description and, under NSErrorFailingURLStringKey, the URL text of the call;
// a status failure also carries the status under HTTPStatusCodeErrorKey and
// the body under HTTPResponseBodyErrorKey.
//
// Thread safety: every member may be called from any thread. Completions run
// on the main thread's run loop, one at a time, in the order in which the
// calls completed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <platform/foundation/error.h>
#include <platform/foundation/value.h>

namespace platform {

// The platform's URL error numbers (NSURLErrorDomain).
enum : std::int64_t {
  URLErrorUnknown = -1,
  URLErrorCancelled = -999,
  URLErrorBadURL = -1000,
  URLErrorTimedOut = -1001,
  URLErrorUnsupportedURL = -1002,
  URLErrorCannotFindHost = -1003,
  URLErrorCannotConnectToHost = -1004,
  URLErrorNetworkConnectionLost = -1005,
  URLErrorNotConnectedToInternet = -1009,
  URLErrorBadServerResponse = -1011,
  URLErrorSecureConnectionFailed = -1200,
  URLErrorServerCertificateUntrusted = -1202,
};

inline constexpr char NSErrorFailingURLStringKey[] = "NSErrorFailingURLStringKey";
// The status of a call that failed on its status (a number).
inline constexpr char HTTPStatusCodeErrorKey[] = "HTTPStatusCode";
// The body of a call that failed on its status (data).
inline constexpr char HTTPResponseBodyErrorKey[] = "HTTPResponseBody";

// The platform's default request timeout, seconds.
inline constexpr double kDefaultRequestTimeout = 60.0;

// The query text of a parameter dictionary: the pairs in ascending order of
// their keys' text (by UTF-16 code units, as the platform compares texts);
// a dictionary value gives "field[key]" pairs (keys ascending, at any depth),
// an array one "field[]" pair per element in order, a set one "field[]" pair
// per element in ascending order of their text; each pair "field=value" with
// both escaped, or the escaped field alone for the null marker; joined with
// "&". Keys and values are written as their description().
std::string QueryStringFromParameters(const Dictionary& parameters);

// Percent-encodes every byte of the text outside A-Z a-z 0-9 and "-._~/?",
// as "%" and two upper-case hexadecimal digits.
std::string PercentEscapedQueryText(std::string_view text);

// "Accept-Language": the device's preferred languages, at most six, each
// "<language>;q=<weight>" with weights 1, 0.9, ... 0.5, joined with ", ".
std::string DefaultAcceptLanguage();
// "User-Agent": "<executable>/<short version> (<model>; iOS <system
// version>; Scale/<scale, two decimals>)", from the main bundle and the
// device, transliterated to ASCII when it is not ASCII.
std::string DefaultUserAgent();

class HTTPClient {
 public:
  using Completion = std::function<void(std::optional<Data> body, std::shared_ptr<Error> error)>;

  // A client with the default header fields, the default timeout, cache
  // policy 0, and a running (not suspended) queue.
  HTTPClient();
  ~HTTPClient();
  HTTPClient(const HTTPClient&) = delete;
  HTTPClient& operator=(const HTTPClient&) = delete;

  // Shared request settings.
  // The shared header fields, in the order they were first set.
  std::vector<std::pair<std::string, std::string>> HTTPRequestHeaders() const;
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
  // Sets (or, with nothing, removes) a shared header field. Setting a field
  // that is there already, in any case, replaces its value in place and keeps
  // its first name. A value holding CR, LF or NUL, or a name that is not an
  // HTTP token, would let the caller write header lines of its own: it is
  // refused (the field stays as it was) and a line without the value is
  // logged.
  void setValueForHTTPHeaderField(const std::optional<std::string>& value, std::string_view field);
  double timeoutInterval() const;
  void setTimeoutInterval(double seconds);
  std::uint64_t cachePolicy() const;
  void setCachePolicy(std::uint64_t policy);

  // Builds one call from the method ("GET", "HEAD", "POST", "PUT", "PATCH",
  // "DELETE"), the absolute URL text and the parameters, with the shared
  // settings as they are now, and queues it. An unknown method fails the call
  // with URLErrorUnsupportedURL.
  void dataTask(const std::string& method, const std::string& URLString,
                const std::optional<Dictionary>& parameters, Completion completion);
  // The same, and `succeeded` is called on the client's thread as soon as the
  // call has succeeded, before its completion is handed to the main queue and
  // before the next call starts: for work that must not wait for the main
  // thread (a caller that keeps a durable record of what is still to send
  // forgets the call there, and may wait until that is written). A call that
  // fails, or is cancelled before its transfer ends, never calls it.
  void dataTask(const std::string& method, const std::string& URLString,
                const std::optional<Dictionary>& parameters, std::function<void()> succeeded, Completion completion);

  // Queues a call that its caller has found it cannot make, for a URL text
  // that would not say what the caller means (a path the URL would cut or
  // move). Nothing is sent: when its turn comes the call fails with
  // URLErrorBadURL and the reason as its description, as a call whose URL
  // text is not a URL does (in queue order, held back while the queue is
  // suspended, URLErrorCancelled when cancelled first).
  void badURLTask(const std::string& URLString, const std::string& reason, Completion completion);

  // The operation queue.
  void suspend();
  void resume();
  bool isSuspended() const;
  void cancelAllOperations();
  std::size_t operationCount() const;
  bool isBusy() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace platform
