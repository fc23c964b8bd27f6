#pragma once
// The demo server's HTTP side on Asio: one thread, every connection served asynchronously,
// so a slow call (demo.sleep) or a slow client never holds up the others. It listens on
// 127.0.0.1 or on a unix-domain socket, and speaks HTTP, HTTPS or SCGI. What a call is
// answered with is the demo's methods, or whatever handler the server's owner gives (the
// mock server's recordings), with the ways a reply can go wrong on purpose.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include <asio.hpp>

#include "demo/http.h"
#include "demo/methods.h"

namespace asio::ssl {
class context;
}

namespace brevandt::demo {

struct TServerLimits {
  std::size_t max_connections = 32;
  // Time for a request to arrive, head and body, and for an idle keep-alive connection.
  std::chrono::seconds read_time{30};
  // Time a reply may wait for the client to take the next piece.
  std::chrono::seconds write_stall{30};
  // Request bodies all connections together may hold at once.
  std::uint64_t body_budget = 64 * 1024 * 1024;
};

// Where the server listens and what it speaks.
struct TListen {
  std::uint16_t port = 0;   // on 127.0.0.1 (0: a free port), unless a unix socket is given
  std::string unix_socket;  // a unix-domain socket at this path instead
  bool scgi = false;        // SCGI (one request a connection, a CGI answer) instead of HTTP
  // HTTPS: the certificate chain and its private key, PEM files. Both empty: plain HTTP.
  std::string tls_certificate;
  std::string tls_key;
};

// A call as it arrived: the request's head and its body.
struct TIncomingCall {
  THttpRequest request;
  std::string body;
};

// What a call is answered with, and how the answer goes out.
struct TReply {
  int status = 200;
  std::string content_type = "text/xml";
  std::unique_ptr<TBodySource> body;
  std::string extra_headers;  // whole header lines, CR LF each
  // Waits this long before the first byte.
  std::chrono::milliseconds delay{0};
  // Sends this many bytes at a time (head included), pausing `trickle_every` between them.
  std::size_t trickle_bytes = 0;
  std::chrono::milliseconds trickle_every{0};
  // Closes the connection once this many bytes of the body have gone out.
  std::optional<std::uint64_t> close_after;
};

// Called on the server's thread for each call; `answer` may be called later, from the
// server's thread only (post to its io_context). It holds the connection open until it is
// called or dropped, and does nothing once the connection has closed.
using TAnswerFn = std::function<void(TReply)>;
struct TCallHandler {
  std::function<void(TIncomingCall, TAnswerFn)> call;
  // The HTML page "GET" on any path is answered with.
  std::function<std::string()> page;
};

class TDemoServer {
 public:
  // Listens on 127.0.0.1:port (0: a free port). Raises std::system_error when it cannot.
  TDemoServer(asio::io_context& io, std::uint16_t port, TServerLimits limits = {});
  // Listens as `listen` says. A unix socket's path must not be in use; a socket file left
  // there by a server that has gone is replaced, and removed again when this server stops.
  TDemoServer(asio::io_context& io, const TListen& listen, TServerLimits limits = {});
  // Answers every POST, on any path, with `handler` instead of the demo's methods. Raises
  // std::system_error, or brevandt::Exception for certificate files that cannot be used.
  TDemoServer(asio::io_context& io, const TListen& listen, TServerLimits limits,
              TCallHandler handler);
  ~TDemoServer();
  TDemoServer(const TDemoServer&) = delete;
  TDemoServer& operator=(const TDemoServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "127.0.0.1:PORT", or the unix socket's path.
  std::string Where() const;
  bool Scgi() const { return listen_.scgi; }
  bool Tls() const { return tls_ != nullptr; }

  // Stops accepting and closes every connection; pending work ends with it.
  void Stop();

 private:
  class Connection;
  friend class Connection;

  void Accept();
  void Reject(asio::generic::stream_protocol::socket socket);

  asio::io_context& io_;
  TListen listen_;
  asio::basic_socket_acceptor<asio::generic::stream_protocol> acceptor_;
  asio::steady_timer retry_;
  TServerLimits limits_;
  std::uint16_t port_ = 0;
  bool stopped_ = false;
  std::unordered_set<Connection*> connections_;
  std::uint64_t body_bytes_held_ = 0;
  TCallHandler handler_;  // empty: the demo's methods
  std::shared_ptr<asio::ssl::context> tls_;
};

// Runs `io` until SIGINT or SIGTERM, or with `stop_on_eof` until standard input ends, then
// stops `server` and returns once its work is done.
void RunUntilStopped(asio::io_context& io, TDemoServer& server, bool stop_on_eof);

}  // namespace brevandt::demo
