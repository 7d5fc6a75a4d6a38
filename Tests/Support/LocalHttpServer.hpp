// A small HTTP/1.1 server on 127.0.0.1 that a test starts and stops (destructor): it serves one
// body at every path, honours "Range: bytes=N-" with 206, and can be told to answer with an
// error status, to cut its next answer short after some bytes (the full Content-Length is
// announced, then the connection closes) or to never answer at all. It records each request:
// method, path, headers and body. One connection at a time, on its own thread.
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orlume::testing {

class LocalHttpServer {
 public:
  struct Request {
    std::string method;
    std::string path;
    std::optional<std::string> range;  // the Range header's value
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;                            // as long as its Content-Length says
    bool abandoned = false;  // stalled, the client closed the connection before the server did
    std::chrono::steady_clock::time_point receivedAt{};  // when its body was read whole
  };

  // Listens on `port` of 127.0.0.1 (0: one the system picks); throws std::runtime_error when it
  // cannot listen.
  explicit LocalHttpServer(std::string body, uint16_t port = 0);
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string baseURL() const;

  void setBody(std::string body);
  // Every answer carries this status and a short text body instead (0: serve normally).
  void failWith(int status);
  // As above, with this body instead of the short text.
  void failWith(int status, std::string body);
  // Every request is read, recorded and then left without an answer until the client gives up
  // or the server stops.
  void stall(bool never);
  // The next answer stops after this many body bytes.
  void cutNextAfter(int64_t bytes);
  std::vector<Request> requests() const;

 private:
  void serve(std::stop_token stop);
  void answer(int connection, const std::stop_token& stop);

  int listener_ = -1;
  uint16_t port_ = 0;
  mutable std::mutex mu_;
  std::string body_;                  // guarded by mu_
  int failStatus_ = 0;                // guarded by mu_
  std::optional<std::string> failBody_;  // guarded by mu_
  bool stall_ = false;                // guarded by mu_
  std::optional<int64_t> cutAfter_;   // guarded by mu_
  std::vector<Request> requests_;     // guarded by mu_
  std::jthread thread_;
};

}  // namespace orlume::testing
