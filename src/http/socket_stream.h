#pragma once
// The bottom layer of a connection: a socket to a TCP host and port, or to a unix-domain
// socket's path. Reads and writes go straight to the kernel (sending never raises SIGPIPE);
// Asio only waits until the socket is ready, so that every wait has a deadline and a cancel.
#include <asio/generic/stream_protocol.hpp>
#include <memory>
#include <string>

#include "http/events.h"
#include "http/stream.h"

namespace brevandt {

class TSocketStream : public TStream {
 public:
  // Looks `host` up unless it is an IP address and connects to the first of its addresses
  // that takes the connection, IPv4 ones first. Notices: "Resolving hostname HOST.",
  // "Connecting to ADDRESS." for each address tried, "Connected.".
  static std::unique_ptr<TSocketStream> ConnectTcp(TIoContext& context, const THttpEvents& events,
                                                   const std::string& host, int port,
                                                   SteadyClock::time_point deadline);
  // Connects to the unix-domain socket at `path`. Notices: "Connecting to PATH.",
  // "Connected.". A path that does not exist, is not a socket or where nobody listens fails
  // with a message naming it.
  static std::unique_ptr<TSocketStream> ConnectUnix(TIoContext& context, const THttpEvents& events,
                                                    const std::string& path,
                                                    SteadyClock::time_point deadline);

  ~TSocketStream() override;

  std::size_t ReadSome(char* data, std::size_t size, SteadyClock::time_point deadline) override;
  void WriteAll(const char* data, std::size_t size, SteadyClock::time_point deadline) override;
  void Close() noexcept override { Abort(); }
  void Abort() noexcept override;

 private:
  explicit TSocketStream(TIoContext& context);
  // Connects to one address; false when it refused (its error in `error`).
  bool ConnectTo(const asio::generic::stream_protocol::endpoint& endpoint,
                 SteadyClock::time_point deadline, std::error_code& error);
  // Waits until the socket can be read (or written); false at the deadline.
  bool Wait(bool for_write, SteadyClock::time_point deadline);

  TIoContext& context_;
  asio::generic::stream_protocol::socket socket_;
};

}  // namespace brevandt
