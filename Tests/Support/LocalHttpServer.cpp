#include "Support/LocalHttpServer.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <stdexcept>

namespace orlume::testing {

namespace {

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

LocalHttpServer::LocalHttpServer(std::string body, uint16_t port) : body_(std::move(body)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // A port given again after an earlier server on it closed must not wait for its old sockets.
  const int reuse = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

LocalHttpServer::~LocalHttpServer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
}

std::string LocalHttpServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LocalHttpServer::setBody(std::string body) {
  std::lock_guard lock(mu_);
  body_ = std::move(body);
}

void LocalHttpServer::failWith(int status) {
  std::lock_guard lock(mu_);
  failStatus_ = status;
  failBody_.reset();
}

void LocalHttpServer::failWith(int status, std::string body) {
  std::lock_guard lock(mu_);
  failStatus_ = status;
  failBody_ = std::move(body);
}

void LocalHttpServer::stall(bool never) {
  std::lock_guard lock(mu_);
  stall_ = never;
}

void LocalHttpServer::cutNextAfter(int64_t bytes) {
  std::lock_guard lock(mu_);
  cutAfter_ = bytes;
}

std::vector<LocalHttpServer::Request> LocalHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void LocalHttpServer::serve(std::stop_token stop) {
  while (!stop.stop_requested()) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    answer(connection, stop);
    ::close(connection);
  }
}

void LocalHttpServer::answer(int connection, const std::stop_token& stop) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd readable{connection, POLLIN, 0};
    if (::poll(&readable, 1, 5000) <= 0) return;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<size_t>(n));
  }
  const size_t headEnd = head.find("\r\n\r\n");
  if (headEnd == std::string::npos) return;
  Request request;
  const size_t lineEnd = head.find("\r\n");
  const size_t firstSpace = head.find(' ');
  const size_t secondSpace = head.find(' ', firstSpace + 1);
  if (firstSpace != std::string::npos && secondSpace != std::string::npos && secondSpace < lineEnd) {
    request.method = head.substr(0, firstSpace);
    request.path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
  }
  for (size_t at = lineEnd + 2; at < headEnd;) {
    const size_t end = head.find("\r\n", at);
    const std::string line = head.substr(at, end - at);
    at = end + 2;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const size_t valueStart = line.find_first_not_of(' ', colon + 1);
    request.headers[lowered(line.substr(0, colon))] = valueStart == std::string::npos ? "" : line.substr(valueStart);
  }
  if (const auto range = request.headers.find("range"); range != request.headers.end()) request.range = range->second;
  request.body = head.substr(headEnd + 4);
  if (const auto length = request.headers.find("content-length"); length != request.headers.end()) {
    const size_t wanted = std::stoull(length->second);
    while (request.body.size() < wanted) {
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 5000) <= 0) return;
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.body.append(buffer, static_cast<size_t>(n));
    }
    request.body.resize(wanted);
  }
  request.receivedAt = std::chrono::steady_clock::now();

  std::string body;
  int failStatus = 0;
  std::optional<std::string> failBody;
  std::optional<int64_t> cutAfter;
  bool stall = false;
  size_t recorded = 0;
  {
    std::lock_guard lock(mu_);
    recorded = requests_.size();
    requests_.push_back(request);
    body = body_;
    failStatus = failStatus_;
    failBody = failBody_;
    cutAfter = cutAfter_;
    stall = stall_;
    cutAfter_.reset();
  }

  if (stall) {
    // Hold the connection open without a byte until the client hangs up or the test ends.
    while (!stop.stop_requested()) {
      pollfd readable{connection, POLLIN, 0};
      if (::poll(&readable, 1, 50) <= 0) continue;
      if (::recv(connection, buffer, sizeof buffer, 0) <= 0) {
        std::lock_guard lock(mu_);
        requests_[recorded].abandoned = true;
        return;
      }
    }
    return;
  }

  std::string response;
  if (failStatus != 0) {
    const std::string text = failBody.value_or("failure for the test\n");
    response = "HTTP/1.1 " + std::to_string(failStatus) + " Test Failure\r\nContent-Length: " +
               std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + text;
    sendAll(connection, response.data(), response.size());
    return;
  }
  size_t from = 0;
  if (request.range && request.range->starts_with("bytes=")) {
    from = std::stoull(request.range->substr(6));
  }
  if (from > body.size()) {
    response = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    sendAll(connection, response.data(), response.size());
    return;
  }
  const std::string rest = body.substr(from);
  response = from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                            std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n"
                      : "HTTP/1.1 200 OK\r\n";
  response += "Content-Length: " + std::to_string(rest.size()) + "\r\nContent-Type: application/octet-stream\r\n" +
              "Connection: close\r\n\r\n";
  const size_t sent = cutAfter ? std::min(rest.size(), static_cast<size_t>(*cutAfter)) : rest.size();
  response.append(rest, 0, sent);
  sendAll(connection, response.data(), response.size());
}

}  // namespace orlume::testing
