// The desktop portal's screen-cast interface as a test plays it on a session bus, for desktops
// whose own portal cannot cast here: it answers CreateSession, SelectSources and Start through
// the Request objects' Response signals as the real portal does, shares the monitors it was
// given (each a node on a real PipeWire server, with its position and size) and hands out a
// connection to that server. Whoever calls may be told no (answer 1, as when the user refuses).
// Every Start that shares hands out a fresh restore token; the tokens callers came back with are
// kept for the test to look at. Start may also be left unanswered, as a share dialog nobody
// answers yet; requests and sessions closed through the portal's Close methods are noted.
// Throws std::runtime_error when the bus or name is out of reach.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orlume::testing {

class FakeBusService;

class StandInScreenCastPortal {
 public:
  struct Monitor {
    uint32_t nodeId = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
  };
  struct Options {
    std::string busAddress;
    std::filesystem::path pipeWireSocket;
    std::vector<Monitor> monitors;
  };

  explicit StandInScreenCastPortal(Options options);
  ~StandInScreenCastPortal();
  StandInScreenCastPortal(const StandInScreenCastPortal&) = delete;
  StandInScreenCastPortal& operator=(const StandInScreenCastPortal&) = delete;

  // From now on Start answers with `code` (0 shares, 1 is the user's refusal, 2 another end, or
  // noAnswer: its dialog stays open until answerOpenStarts() or the caller closes it).
  static constexpr uint32_t noAnswer = 0xFFFFFFFF;
  void answerStartWith(uint32_t code) { startAnswer_ = code; }
  // Answers the Start requests still open with `code` (as answerStartWith's).
  void answerOpenStarts(uint32_t code);
  // The Start requests still open (neither answered nor closed), by request path.
  std::vector<std::string> openStarts() const;
  // The requests and sessions callers closed through the portal, by path, oldest first.
  std::vector<std::string> closedRequests() const;
  std::vector<std::string> closedSessions() const;
  // How many Start calls came so far.
  int starts() const;
  // The restore tokens that SelectSources calls brought back, oldest first.
  std::vector<std::string> tokensBroughtBack() const;

  struct Served;  // what the bus handlers read and write

 private:
  std::unique_ptr<Served> served_;
  std::atomic<uint32_t> startAnswer_{0};
  std::unique_ptr<FakeBusService> service_;
};

}  // namespace orlume::testing
