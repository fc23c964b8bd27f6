#include "http/socket_stream.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio.hpp>
#include <cerrno>
#include <vector>

#include "http/socket_errors.h"

namespace brevandt {

namespace {

using asio::ip::tcp;
using generic_endpoint = asio::generic::stream_protocol::endpoint;

std::error_code ErrnoCode(int error) {
  return std::error_code(error, asio::error::get_system_category());
}

[[noreturn]] void FailSocket(const std::error_code& ec) {
  throw Exception(SocketErrorMessage(ec));
}

struct ResolveState {
  bool done = false;
  std::error_code ec;
  std::vector<tcp::endpoint> endpoints;
};

// Why a unix socket cannot be reached, naming its path.
std::string UnixSocketProblem(const std::string& path, const std::error_code& ec) {
  const std::string quoted = "\"" + path + "\"";
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return "The unix socket " + quoted + " does not exist";
    if (errno == EACCES)
      return "The unix socket " + quoted + " cannot be reached: permission denied";
  } else if (!S_ISSOCK(info.st_mode)) {
    return quoted + " is not a unix socket";
  }
  if (ec == asio::error::connection_refused)
    return "The unix socket " + quoted + " refuses connections: no server listens on it";
  if (ec == asio::error::access_denied)
    return "The unix socket " + quoted + " cannot be reached: permission denied";
  std::string message = SocketErrorMessage(ec);
  for (std::size_t at; (at = message.find("\r\n")) != std::string::npos;)
    message.replace(at, 2, " ");
  return "Cannot connect to the unix socket " + quoted + " (" + message + ")";
}

}  // namespace

TSocketStream::TSocketStream(TIoContext& context) : context_(context), socket_(context.Io()) {}

TSocketStream::~TSocketStream() {
  Abort();
}

void TSocketStream::Abort() noexcept {
  std::error_code ignored;
  socket_.close(ignored);
}

bool TSocketStream::ConnectTo(const generic_endpoint& endpoint, SteadyClock::time_point deadline,
                              std::error_code& error) {
  Abort();
  bool done = false;
  socket_.async_connect(endpoint, [&](const std::error_code& e) {
    error = e;
    done = true;
  });
  switch (context_.RunUntil(done, deadline)) {
    case TIoContext::TWait::kDone:
      break;
    case TIoContext::TWait::kDeadline:
      Abort();
      context_.AwaitCancelled(done);
      throw context_.Timeout("Connect Timeout");
    case TIoContext::TWait::kCancelled:
      Abort();
      context_.AwaitCancelled(done);
      throw ECancelled();
  }
  if (error) return false;
  std::error_code ignored;
  socket_.non_blocking(true, ignored);
  return true;
}

std::unique_ptr<TSocketStream> TSocketStream::ConnectTcp(TIoContext& context,
                                                         const THttpEvents& events,
                                                         const std::string& host, int port,
                                                         SteadyClock::time_point deadline) {
  if (host.empty()) FailSocket(asio::error::host_not_found);
  std::vector<tcp::endpoint> endpoints;
  std::error_code not_numeric;
  const asio::ip::address address = asio::ip::make_address(host, not_numeric);
  if (!not_numeric) {
    endpoints.emplace_back(address, static_cast<unsigned short>(port));
  } else {
    events.Status(TStatus::hsResolving, "Resolving hostname " + host + ".");
    // The lookup runs on Asio's resolver thread and cannot be interrupted; on a timeout or a
    // cancel its result is abandoned, so it writes only to state it shares.
    tcp::resolver resolver(context.Io());
    auto state = std::make_shared<ResolveState>();
    resolver.async_resolve(host, std::to_string(port), tcp::resolver::numeric_service,
                           [state](const std::error_code& ec, tcp::resolver::results_type r) {
                             state->ec = ec;
                             for (const auto& entry : r) state->endpoints.push_back(entry);
                             state->done = true;
                           });
    switch (context.RunUntil(state->done, deadline)) {
      case TIoContext::TWait::kDone:
        break;
      case TIoContext::TWait::kDeadline:
        resolver.cancel();
        throw context.Timeout("Connect Timeout");
      case TIoContext::TWait::kCancelled:
        resolver.cancel();
        throw ECancelled();
    }
    if (state->ec) FailSocket(state->ec);
    endpoints = std::move(state->endpoints);
    // IPv4 addresses first, in the resolver's order within each family.
    std::stable_partition(endpoints.begin(), endpoints.end(),
                          [](const tcp::endpoint& e) { return e.address().is_v4(); });
    if (endpoints.empty()) FailSocket(asio::error::host_not_found);
  }

  std::unique_ptr<TSocketStream> stream(new TSocketStream(context));
  std::error_code last_error;
  for (const tcp::endpoint& endpoint : endpoints) {
    events.Status(TStatus::hsConnecting, "Connecting to " + endpoint.address().to_string() + ".");
    if (stream->ConnectTo(generic_endpoint(endpoint), deadline, last_error)) {
      const int on = 1;
      ::setsockopt(stream->socket_.native_handle(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      events.Status(TStatus::hsConnected, "Connected.");
      return stream;
    }
  }
  stream->Abort();
  FailSocket(last_error);
}

std::unique_ptr<TSocketStream> TSocketStream::ConnectUnix(TIoContext& context,
                                                          const THttpEvents& events,
                                                          const std::string& path,
                                                          SteadyClock::time_point deadline) {
  if (path.empty()) throw Exception("No unix socket path is given");
  // sun_path holds at most 107 bytes and a terminating NUL.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path))
    throw Exception("The unix socket path \"" + path + "\" is longer than the " +
                    std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) +
                    " bytes a socket address holds");
  if (path.find('\0') != std::string::npos)
    throw Exception("The unix socket path holds a NUL byte");
  events.Status(TStatus::hsConnecting, "Connecting to " + path + ".");
  std::unique_ptr<TSocketStream> stream(new TSocketStream(context));
  std::error_code error;
  if (!stream->ConnectTo(generic_endpoint(asio::local::stream_protocol::endpoint(path)), deadline,
                         error)) {
    stream->Abort();
    throw Exception(UnixSocketProblem(path, error));
  }
  events.Status(TStatus::hsConnected, "Connected.");
  return stream;
}

bool TSocketStream::Wait(bool for_write, SteadyClock::time_point deadline) {
  bool done = false;
  std::error_code ec;
  socket_.async_wait(for_write ? asio::socket_base::wait_write : asio::socket_base::wait_read,
                     [&](const std::error_code& e) {
                       ec = e;
                       done = true;
                     });
  switch (context_.RunUntil(done, deadline)) {
    case TIoContext::TWait::kDone:
      if (ec) FailSocket(ec);
      return true;
    case TIoContext::TWait::kDeadline: {
      std::error_code ignored;
      socket_.cancel(ignored);
      context_.AwaitCancelled(done);
      return false;
    }
    case TIoContext::TWait::kCancelled:
      Abort();
      context_.AwaitCancelled(done);
      throw ECancelled();
  }
  return false;
}

std::size_t TSocketStream::ReadSome(char* data, std::size_t size,
                                    SteadyClock::time_point deadline) {
  if (!socket_.is_open()) FailSocket(asio::error::bad_descriptor);
  for (;;) {
    if (context_.Cancelled()) {
      Abort();
      throw ECancelled();
    }
    const ssize_t n = ::recv(socket_.native_handle(), data, size, 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!Wait(false, deadline)) throw context_.Timeout("Read Timeout");
      continue;
    }
    FailSocket(ErrnoCode(errno));
  }
}

void TSocketStream::WriteAll(const char* data, std::size_t size, SteadyClock::time_point deadline) {
  if (!socket_.is_open()) FailSocket(asio::error::bad_descriptor);
  std::size_t sent = 0;
  while (sent < size) {
    if (context_.Cancelled()) {
      Abort();
      throw ECancelled();
    }
    const ssize_t n = ::send(socket_.native_handle(), data + sent, size - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (!Wait(true, deadline)) throw context_.Timeout("Write Timeout");
      continue;
    }
    // A refused write is reported as the reset it is: whether the kernel answers the
    // write with ECONNRESET or, once the reset has been taken, with EPIPE is a matter of
    // timing.
    if (errno == EPIPE || errno == ECONNRESET)
      throw EWriteRefused(SocketErrorMessage(asio::error::connection_reset));
    FailSocket(ErrnoCode(errno));
  }
}

}  // namespace brevandt
