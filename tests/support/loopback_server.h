#pragma once
// A scripted HTTP peer for tests: listens on 127.0.0.1 on a free port, plays one script per
// accepted connection (the first connection gets the first script, and so on) and records
// every byte each connection receives. It runs on its own thread and stops when destroyed.
//
//   LoopbackServer server({Script().AwaitRequest().Send("HTTP/1.0 200 OK\r\n\r\nhi").Close()});
//   client.SetPort(server.Port());
//   ...
//   EXPECT_THAT(server.Received(0), StartsWith("POST / HTTP/1.0\r\n"));
//
// A script whose steps run out leaves the connection open until the client closes it (the
// server then closes too), as a keep-alive server would. A connection beyond the last script
// is closed at once.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace brevandt::test {

class Script {
 public:
  enum class Kind { kSend, kAwaitRequest, kSleep, kDrip, kClose, kReset, kStall };
  struct Step {
    Kind kind;
    std::string bytes;
    std::chrono::milliseconds time{0};
  };

  // Sends the bytes as one write.
  Script& Send(std::string bytes);
  // Waits until the next request has fully arrived (its headers and its Content-Length body),
  // or the client has closed.
  Script& AwaitRequest();
  Script& Sleep(std::chrono::milliseconds time);
  // Sends the bytes one at a time, waiting `interval` before each.
  Script& Drip(std::string bytes, std::chrono::milliseconds interval);
  // Ends the sending side (FIN) and closes once the client has closed.
  Script& Close();
  // Closes at once with a reset (SO_LINGER 0).
  Script& Reset();
  // Does nothing more: the connection stays open and silent until the server stops.
  Script& Stall();

  // The usual script: await the request, send the reply, close.
  static Script Reply(std::string bytes);

  const std::vector<Step>& Steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

class LoopbackServer {
 public:
  explicit LoopbackServer(std::vector<Script> scripts);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const;

  // The bytes received on a connection (0 for the first). Waits, for at most a few seconds,
  // until that connection exists and has received a complete request or been closed by the
  // client; returns what arrived by then (empty when the connection never came).
  std::string Received(std::size_t connection = 0) const;

  // Connections accepted so far.
  std::size_t Accepted() const;

  // Stops serving and closes every connection; the destructor does it too.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// True when `data` holds at least `count` complete requests (headers and Content-Length body).
bool HoldsCompleteRequests(const std::string& data, std::size_t count);

}  // namespace brevandt::test
