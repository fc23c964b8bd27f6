#pragma once
// The recording proxy: each call a client posts is forwarded to the real server, the reply
// handed back to the client and, when the server answered it, stored as a recording.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "demo/server.h"
#include "http/httpclient.h"
#include "mock/recordings.h"

namespace brevandt::mock {

struct TUpstream {
  std::string url;  // http://, https:// or scgi://
  // Makes the client that forwards one call (TLS checks, sign-in, unix socket set).
  std::function<std::unique_ptr<THttpClient>()> make_client;
};

class TRecordingProxy {
 public:
  // Forwards on `workers` threads of its own; answers go back to the server's thread
  // through `io`. `log` gets a line for each call.
  TRecordingProxy(asio::io_context& io, TUpstream upstream, TRecordingWriter& writer,
                  std::function<void(const std::string&)> log, int workers = 4);
  // Waits for the calls under way.
  ~TRecordingProxy();

  demo::TCallHandler Handler();

 private:
  void Forward(demo::TIncomingCall call, demo::TAnswerFn answer);

  void Work();

  asio::io_context& io_;
  TUpstream upstream_;
  TRecordingWriter& writer_;
  std::function<void(const std::string&)> log_;
  // Plain threads, not an Asio pool: each exchange runs the HTTP client's own io_context,
  // which must not nest inside another one on the same thread.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// The user name and password of a "Basic" Authorization value; empty when it holds none.
TCredentials BasicCredentials(std::string_view authorization);

}  // namespace brevandt::mock
