#pragma once
// The demo server's HTTP side on Asio: one thread, every connection served asynchronously,
// so a slow call (demo.sleep) or a slow client never holds up the others. It listens on
// 127.0.0.1 or on a unix-domain socket, and speaks HTTP or SCGI.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include <asio.hpp>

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
};

class TDemoServer {
 public:
  // Listens on 127.0.0.1:port (0: a free port). Raises std::system_error when it cannot.
  TDemoServer(asio::io_context& io, std::uint16_t port, TServerLimits limits = {});
  // Listens as `listen` says. A unix socket's path must not be in use; a socket file left
  // there by a server that has gone is replaced, and removed again when this server stops.
  TDemoServer(asio::io_context& io, const TListen& listen, TServerLimits limits = {});
  ~TDemoServer();
  TDemoServer(const TDemoServer&) = delete;
  TDemoServer& operator=(const TDemoServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // "127.0.0.1:PORT", or the unix socket's path.
  std::string Where() const;
  bool Scgi() const { return listen_.scgi; }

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
};

}  // namespace brevandt::demo
