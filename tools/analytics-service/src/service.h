// The HTTPS side of the analytics service: listens, records every request it
// receives in the report log, and answers it with the next planned answer.
//
//   Service service(config);
//   if (!service.start(error)) fail(error);
//   service.pushAnswers({Answer::Kind::Status, 500, 0.0}, 2);   // the next two get 500
//   service.stop();                                             // port closed, connections gone
//
// Answers: a FIFO of one-shot answers, then a standing answer for every
// request that finds the FIFO empty. The default answer is 200
// {"received":<seq>} on a reporting path "/api/v1/<key>/<code>/" and 404
// elsewhere. A dropped request gets its connection shut without a response,
// so the client sees a transport failure rather than a status.
//
// Each record is appended to the log as one line, whole, before the request
// waits out its delay or gets its answer, so a client that has an answer can
// read its record.
//
// Threads: requests run on the HTTP library's worker threads; start(), stop()
// and the answer setters are meant for one controlling thread, and every
// member may be called while requests are being served.
#pragma once

#include <openssl/ssl.h>

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "certificates.h"

namespace analytics_service {

struct Answer {
  enum class Kind {
    Default,  // the default status for the path
    Status,   // `status`, with body {"status":<status>}
    Drop,     // shut the connection without a response
  };
  Kind kind = Kind::Default;
  int status = 0;
  double delay = 0.0;  // seconds of real time before answering
};

struct ServiceConfig {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port, kept for later starts
  std::string logFile;
  // The server certificate: `identity` when set, else the PEM files.
  const Identity* identity = nullptr;
  std::string certFile;
  std::string keyFile;
};

class Service {
 public:
  // Opens the log (appending); throws std::runtime_error when it cannot.
  explicit Service(ServiceConfig config);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Listens on the configured port (the first start picks one when it is 0)
  // and returns once connections are accepted. Does nothing when already
  // listening. On failure answers false with `error` set.
  bool start(std::string& error);
  // Closes the port and every open connection, idle keep-alive ones too, and
  // returns once they are closed. Does nothing when not listening.
  void stop();

  int port() const { return port_; }
  long long count() const;

  void pushAnswers(const Answer& answer, int count);
  void setStandingStatus(int status);
  void setStandingDelay(double seconds);
  void setStandingDrop();
  // Empties the FIFO and makes the standing answer the default again.
  void reset();

 private:
  struct Connection {
    Service* service;
    int fd;
  };

  static int ConnectionIndex();
  static void InfoCallback(const SSL* ssl, int where, int ret);
  static void FreeConnection(void* parent, void* ptr, CRYPTO_EX_DATA* data, int index, long argl, void* argp);
  void connectionStarted(SSL* ssl);
  void connectionEnded(Connection* connection);

  void handle(const httplib::Request& request, httplib::Response& response, SSL* ssl, bool libraryHeaders);
  httplib::Server::HandlerResponse handleError(const httplib::Request& request, httplib::Response& response);
  void writeLogLine(const std::string& line);

  ServiceConfig config_;
  int port_ = 0;
  int logFd_ = -1;

  std::unique_ptr<httplib::SSLServer> server_;
  std::thread listener_;

  mutable std::mutex mutex_;  // answers, count, log and stopping_
  std::condition_variable stopped_;
  bool stopping_ = false;
  long long count_ = 0;
  std::deque<Answer> oneShot_;
  Answer standing_;

  std::mutex connectionsMutex_;
  std::set<Connection*> connections_;
};

}  // namespace analytics_service
