#include "http/httpclient.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <asio.hpp>

#include "http/content_coding.h"
#include "http/cookies.h"
#include "http/reply_reader.h"
#include "http/target.h"
#include "util/text.h"

namespace brevandt {

namespace {

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

constexpr char kUserAgent[] =
    "Mozilla/3.0 (compatible; Brevandt XML-RPC Client poweredIndy Library)";
constexpr char kContentType[] = "text/xml";
constexpr char kAccept[] = "text/xml, */*";
constexpr char kKeepAlive[] = "keep-alive";

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

Clock::time_point DeadlineAfter(std::chrono::milliseconds timeout) {
  if (timeout <= std::chrono::milliseconds::zero()) return Clock::time_point::max();
  return Clock::now() + timeout;
}

[[noreturn]] void Fail(const std::string& message) {
  throw Exception(message);
}

// A write refused because the server has closed the connection (reset, or broken pipe). The
// server may have answered before it closed; that answer is then what the exchange reports.
class EWriteRefused : public Exception {
 public:
  using Exception::Exception;
};

bool RefusedWrite(const std::error_code& ec) {
  return ec == asio::error::connection_reset || ec == asio::error::broken_pipe;
}

// A refused write is reported as the reset it is: whether the kernel answers the write with
// ECONNRESET or, once the reset has been taken, with EPIPE is a matter of timing.
std::string RefusedWriteMessage() {
  return SocketErrorMessage(asio::error::connection_reset);
}

}  // namespace

struct THttpClient::Impl {
  explicit Impl(THttpClient& owner) : owner(owner) {}

  THttpClient& owner;

  // Settings.
  TTargetSettings settings;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::chrono::milliseconds read_timeout = kDefaultReadTimeout;
  std::uint64_t max_body = kDefaultMaxBodySize;
  std::chrono::milliseconds total_timeout = kDefaultTotalTimeout;
  TTlsOptions tls_options;
  TCredentials server_credentials;
  TCredentials proxy_credentials;
  std::vector<std::string> extra_header_lines;
  bool ask_compressed = false;

  // State kept for the run.
  std::string connection_value;
  std::string proxy_connection_value;
  TCookieJar cookies;
  int request_counter = 0;
  std::string last_path;

  // The connection. The resolver is declared before the socket and after the context.
  asio::io_context io;
  tcp::resolver resolver{io};
  tcp::socket socket{io};
  bool connected = false;
  // Over TLS: the context (built on first need after each change of the options) and the
  // session over the socket for the connection in use. OpenSSL reads and writes the socket
  // itself, without a copy in between; Asio only waits until the socket is ready.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls_context{nullptr, SSL_CTX_free};
  std::unique_ptr<SSL, decltype(&SSL_free)> tls{nullptr, SSL_free};
  std::string tls_peer;  // host:port of the TLS connection, for messages
  // What the session checks of the server, and what it found (outlives the session).
  tls::TPeerCheck peer_check;
  // The session is sound (handshake done, no TLS failure since), so that it can be closed
  // with TLS's close_notify.
  bool tls_sound = false;
  std::optional<TCertificateInfo> refused_certificate;

  // The exchange in progress: the server's close seen, the silence limit of reads, the
  // deadline of the whole exchange and whether a wait ended at it.
  bool peer_closed = false;
  std::chrono::milliseconds io_timeout = kDefaultReadTimeout;
  Clock::time_point exchange_deadline = Clock::time_point::max();
  bool exchange_expired = false;
  // Set by Cancel from any thread; Cancel also stops the context so that a wait notices.
  std::atomic<bool> cancel_requested{false};

  // The reply's bytes, as the reply reader takes them.
  struct SocketSource : TByteSource {
    explicit SocketSource(Impl& impl) : impl(impl) {}
    std::size_t ReadSome(char* data, std::size_t size) override {
      return impl.ReadSome(data, size);
    }
    Impl& impl;
  };

  void Status(TStatus status, const std::string& text) { owner.Events.Status(status, text); }

  // -- Waiting

  // Runs completion handlers until `done` is set or the deadline passes; false on the deadline.
  // Every wait also ends at the exchange's own deadline, so that no server can hold an
  // exchange longer than the total limit, however it trickles its bytes. A cancelled
  // exchange ends here: the connection is closed, the operation waited for is run to its
  // end (or, with `abandon`, left to finish on its own) and ECancelled is thrown.
  bool RunUntil(const bool& done, Clock::time_point deadline, bool abandon = false) {
    if (exchange_deadline < deadline) deadline = exchange_deadline;
    while (!done) {
      if (io.stopped()) io.restart();
      if (cancel_requested.load()) {
        CloseSocket();
        resolver.cancel();
        if (!abandon) AwaitCancelled(done);
        throw ECancelled();
      }
      if (deadline == Clock::time_point::max()) {
        io.run_one();
      } else {
        if (Clock::now() >= deadline) {
          exchange_expired = deadline == exchange_deadline;
          return false;
        }
        io.run_one_until(deadline);
      }
    }
    return true;
  }

  // Ends a cancelled exchange where no operation is waited for: TLS moves bytes without a
  // wait for as long as the socket has them or takes them.
  void StopIfCancelled() {
    if (!cancel_requested.load()) return;
    CloseSocket();
    throw ECancelled();
  }

  // After cancelling an operation: runs its handler, which must not outlive the wait, to
  // the end whatever the deadlines say.
  void AwaitCancelled(const bool& done) {
    while (!done) {
      if (io.stopped()) io.restart();
      io.run_one();
    }
  }

  // The message of a wait that ran out: its own, or that of the exchange's total limit.
  std::string TimeoutMessage(const char* own) const {
    return exchange_expired ? std::string("Exchange Timeout") : std::string(own);
  }

  // -- Connection

  void CloseSocket() {
    std::error_code ignored;
    socket.close(ignored);
    connected = false;
  }

  // Closes the open connection, with its two notices.
  void Disconnect() {
    if (!connected) return;
    try {
      Status(TStatus::hsDisconnecting, "Disconnecting.");
    } catch (...) {
      CloseSocket();
      throw;
    }
    if (tls && tls_sound) {
      // Tells the server the connection ends here (one try: the socket does not block).
      SSL_shutdown(tls.get());
      ERR_clear_error();
    }
    CloseSocket();
    Status(TStatus::hsDisconnected, "Disconnected.");
  }

  // The server's close, noticed while reading.
  void NoticePeerClose() {
    if (peer_closed) return;
    peer_closed = true;
    Status(TStatus::hsDisconnected, "Disconnected.");
  }

  struct ResolveState {
    bool done = false;
    std::error_code ec;
    std::vector<tcp::endpoint> endpoints;
  };

  // Connects to the server or the proxy; over a tunnel and TLS as the target says. Returns
  // when the connection is ready for the request.
  void Open(const TRequestTarget& t, const std::string& proxy_authorization) {
    const Clock::time_point deadline = DeadlineAfter(connect_timeout);
    Connect(t, deadline);
    if (t.tunnel) OpenTunnel(t, proxy_authorization);
    if (t.tls) Handshake(t, deadline);
  }

  void Connect(const TRequestTarget& t, Clock::time_point deadline) {
    tls.reset();
    tls_sound = false;
    if (t.connect_host.empty()) Fail(SocketErrorMessage(asio::error::host_not_found));

    std::vector<tcp::endpoint> endpoints;
    std::error_code not_numeric;
    asio::ip::address address = asio::ip::make_address(t.connect_host, not_numeric);
    if (!not_numeric) {
      endpoints.emplace_back(address, static_cast<unsigned short>(t.connect_port));
    } else {
      Status(TStatus::hsResolving, "Resolving hostname " + t.connect_host + ".");
      // The lookup runs on Asio's resolver thread and cannot be interrupted; on a timeout
      // its result is abandoned, so it writes only to state it shares.
      auto state = std::make_shared<ResolveState>();
      resolver.async_resolve(t.connect_host, std::to_string(t.connect_port),
                             tcp::resolver::numeric_service,
                             [state](const std::error_code& ec, tcp::resolver::results_type r) {
                               state->ec = ec;
                               for (const auto& entry : r) state->endpoints.push_back(entry);
                               state->done = true;
                             });
      if (!RunUntil(state->done, deadline, /*abandon=*/true)) {
        resolver.cancel();
        Fail(TimeoutMessage("Connect Timeout"));
      }
      if (state->ec) Fail(SocketErrorMessage(state->ec));
      endpoints = std::move(state->endpoints);
      // IPv4 addresses first, in the resolver's order within each family.
      std::stable_partition(endpoints.begin(), endpoints.end(),
                            [](const tcp::endpoint& e) { return e.address().is_v4(); });
      if (endpoints.empty()) Fail(SocketErrorMessage(asio::error::host_not_found));
    }

    std::error_code last_error;
    for (const tcp::endpoint& endpoint : endpoints) {
      Status(TStatus::hsConnecting, "Connecting to " + endpoint.address().to_string() + ".");
      CloseSocket();
      bool done = false;
      std::error_code ec;
      socket.async_connect(endpoint, [&](const std::error_code& e) {
        ec = e;
        done = true;
      });
      if (!RunUntil(done, deadline)) {
        CloseSocket();
        AwaitCancelled(done);
        Fail(TimeoutMessage("Connect Timeout"));
      }
      if (!ec) {
        std::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        connected = true;
        Status(TStatus::hsConnected, "Connected.");
        return;
      }
      last_error = ec;
    }
    CloseSocket();
    Fail(SocketErrorMessage(last_error));
  }

  // -- Writing

  void WriteAll(const char* data, std::size_t size) {
    bool done = false;
    std::error_code ec;
    if (tls) return TlsWriteAll(data, size);
    asio::async_write(socket, asio::buffer(data, size), [&](const std::error_code& e, std::size_t) {
      ec = e;
      done = true;
    });
    if (!RunUntil(done, DeadlineAfter(read_timeout))) {
      std::error_code ignored;
      socket.cancel(ignored);
      AwaitCancelled(done);
      Fail(TimeoutMessage("Write Timeout"));
    }
    if (RefusedWrite(ec)) throw EWriteRefused(RefusedWriteMessage());
    if (ec) Fail(SocketErrorMessage(ec));
  }

  void Upload(std::string_view body) {
    const THttpEvents& events = owner.Events;
    events.WorkBegin(TWorkMode::wmWrite, body.size());
    std::size_t sent = 0;
    while (sent < body.size()) {
      std::size_t piece = std::min(TReplyReader::kWorkPieceSize, body.size() - sent);
      WriteAll(body.data() + sent, piece);
      sent += piece;
      events.Work(TWorkMode::wmWrite, sent);
    }
    events.WorkEnd(TWorkMode::wmWrite);
  }

  // -- Reading

  // Reads what the socket has (at most `size` bytes, at least one); 0 at the server's close.
  std::size_t ReadSome(char* data, std::size_t size) {
    if (peer_closed) return 0;
    if (tls) return TlsReadSome(data, size);
    bool done = false;
    std::error_code ec;
    std::size_t n = 0;
    socket.async_read_some(asio::buffer(data, size), [&](const std::error_code& e, std::size_t k) {
      ec = e;
      n = k;
      done = true;
    });
    if (!RunUntil(done, DeadlineAfter(io_timeout))) {
      std::error_code ignored;
      socket.cancel(ignored);
      AwaitCancelled(done);
      Fail(TimeoutMessage("Read Timeout"));
    }
    if (ec == asio::error::eof) {
      NoticePeerClose();
      return 0;
    }
    if (ec) Fail(SocketErrorMessage(ec));
    return n;
  }

  // -- TLS

  // Waits until the socket is ready for reading or writing; false at the deadline.
  bool WaitSocket(bool for_write, Clock::time_point deadline) {
    bool done = false;
    std::error_code ec;
    socket.async_wait(for_write ? tcp::socket::wait_write : tcp::socket::wait_read,
                      [&](const std::error_code& e) {
                        ec = e;
                        done = true;
                      });
    if (!RunUntil(done, deadline)) {
      std::error_code ignored;
      socket.cancel(ignored);
      AwaitCancelled(done);
      return false;
    }
    if (ec) Fail(SocketErrorMessage(ec));
    return true;
  }

  // Why an OpenSSL call failed, as a user may read it: the reason of the last error queued,
  // without OpenSSL's library and function names.
  static std::string TlsReason() {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "unknown error";
  }

  // The failure of a TLS read or write after OpenSSL's `error`: the server's close without
  // TLS's close_notify (an attacker may have cut the reply short), a socket error, or what
  // TLS reported.
  [[noreturn]] void FailTls(int error) {
    tls_sound = false;
    const unsigned long code = ERR_peek_last_error();
    const int saved_errno = errno;
    std::string message;
    if ((error == SSL_ERROR_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) ||
        (error == SSL_ERROR_SYSCALL && saved_errno == 0)) {
      ERR_clear_error();
      NoticePeerClose();
      message = "The TLS connection to " + tls_peer +
                " was closed without a TLS close: the reply may be incomplete";
    } else if (error == SSL_ERROR_SYSCALL) {
      ERR_clear_error();
      message = SocketErrorMessage(std::error_code(saved_errno, std::system_category()));
    } else {
      message = "The TLS connection to " + tls_peer + " failed (" + TlsReason() + ")";
    }
    Fail(ClientCertificateHint(message));
  }

  // Reads what the session has (at most `size` bytes, at least one); 0 at the server's TLS
  // close. Takes every record already there, so that a large body moves in few calls.
  std::size_t TlsReadSome(char* data, std::size_t size) {
    std::size_t total = 0;
    for (;;) {
      StopIfCancelled();
      ERR_clear_error();
      std::size_t n = 0;
      const int r = SSL_read_ex(tls.get(), data + total, size - total, &n);
      if (r == 1) {
        total += n;
        if (total == size) return total;
        continue;
      }
      const int error = SSL_get_error(tls.get(), r);
      if (total > 0 && error != SSL_ERROR_SSL && error != SSL_ERROR_SYSCALL) return total;
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        if (!WaitSocket(error == SSL_ERROR_WANT_WRITE, DeadlineAfter(io_timeout)))
          Fail(TimeoutMessage("Read Timeout"));
        continue;
      }
      if (total > 0) return total;  // the failure shows again on the next read
      if (error == SSL_ERROR_ZERO_RETURN) {
        NoticePeerClose();
        return 0;
      }
      FailTls(error);
    }
  }

  void TlsWriteAll(const char* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
      StopIfCancelled();
      ERR_clear_error();
      std::size_t n = 0;
      const int r = SSL_write_ex(tls.get(), data + sent, size - sent, &n);
      if (r == 1) {
        sent += n;
        continue;
      }
      const int error = SSL_get_error(tls.get(), r);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        if (!WaitSocket(error == SSL_ERROR_WANT_WRITE, DeadlineAfter(read_timeout)))
          Fail(TimeoutMessage("Write Timeout"));
        continue;
      }
      // Asio's codes have a category of their own: errno is compared in it.
      const std::error_code ec(errno, asio::error::get_system_category());
      if (error == SSL_ERROR_SYSCALL && RefusedWrite(ec)) {
        tls_sound = false;
        ERR_clear_error();
        throw EWriteRefused(ClientCertificateHint(RefusedWriteMessage()));
      }
      FailTls(error);
    }
  }

  // A server that asked for a client certificate and got none usually ends the connection
  // without saying why; the message says what it asked for.
  std::string ClientCertificateHint(const std::string& message) const {
    if (!peer_check.certificate_requested) return message;
    std::string base = message;
    for (std::size_t at; (at = base.find("\r\n")) != std::string::npos;) base.replace(at, 2, " ");
    return "The server " + tls_peer + " asks for a client certificate, and none is set (" + base +
           ")";
  }

  // -- TLS and tunnels

  SSL_CTX* TlsContext() {
    if (!tls_context) {
      std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                                SSL_CTX_free);
      if (!context) Fail("TLS is not available: " + TlsReason());
      tls::ConfigureContext(context.get(), tls_options);
      tls_context = std::move(context);
    }
    return tls_context.get();
  }

  // Asks the proxy for a tunnel to the server; the connection then leads to the server.
  void OpenTunnel(const TRequestTarget& t, const std::string& proxy_authorization) {
    const std::string authority = HostText(t.host) + ":" + std::to_string(t.port);
    Status(TStatus::hsStatusText, "Opening a tunnel to " + authority + ".");
    std::string head = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                       "\r\nUser-Agent: " + kUserAgent + "\r\n";
    if (!proxy_authorization.empty())
      head += "Proxy-Authorization: " + proxy_authorization + "\r\n";
    head += "\r\n";
    WriteAll(head.data(), head.size());
    SocketSource source(*this);
    THttpEvents quiet;  // the tunnel's reply raises no transfer events
    TReplyReader reader(source, quiet);
    THttpReply reply = reader.ReadReply();
    if (reply.Code >= 200 && reply.Code <= 299) return;
    // Proxies answer a missing sign-in with 407, and some a refused one with 401.
    if (reply.Code == 407 || reply.Code == 401)
      Fail(reply.StatusLine + "\r\n" + SignInProblem(true));
    Fail(reply.StatusLine + "\r\nThe proxy did not open a tunnel to " + authority + ".");
  }

  void Handshake(const TRequestTarget& t, Clock::time_point deadline) {
    tls_peer = TrustKey(t.host, t.port);
    Status(TStatus::hsStatusText, "TLS handshake with " + tls_peer + ".");
    tls.reset(SSL_new(TlsContext()));
    std::error_code ec;
    socket.non_blocking(true, ec);
    if (!tls || ec || !tls::AttachSocket(tls.get(), static_cast<int>(socket.native_handle())))
      Fail(tls::HandshakeFailure(t.host, t.port, "TLS is not available: " + TlsReason()));
    peer_check.host = t.host;
    peer_check.port = t.port;
    peer_check.options = tls_options;
    peer_check.certificate_requested = false;
    peer_check.refused.reset();
    tls::PrepareSession(tls.get(), &peer_check);
    for (;;) {
      ERR_clear_error();
      const int r = SSL_connect(tls.get());
      if (r == 1) break;
      const int error = SSL_get_error(tls.get(), r);
      if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        if (!WaitSocket(error == SSL_ERROR_WANT_WRITE, deadline)) {
          CloseSocket();
          Fail(exchange_expired ? std::string("Exchange Timeout")
                                : tls::HandshakeFailure(t.host, t.port, "no answer in time"));
        }
        continue;
      }
      if (peer_check.refused) {
        // The server's certificate was refused during the handshake.
        ERR_clear_error();
        refused_certificate = peer_check.refused->Certificate;
        throw ECertificateError(*peer_check.refused);
      }
      const unsigned long code = ERR_peek_last_error();
      const bool closed = error == SSL_ERROR_ZERO_RETURN || error == SSL_ERROR_SYSCALL ||
                          ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
      const std::string reason = closed ? "the server closed the connection" : TlsReason();
      ERR_clear_error();
      Fail(ClientCertificateHint(tls::HandshakeFailure(t.host, t.port, reason)));
    }
    tls_sound = true;
    try {
      tls::CheckPeerPresent(tls.get(), peer_check);
    } catch (const ECertificateError& e) {
      refused_certificate = e.Certificate;
      throw;
    }
    Status(TStatus::hsStatusText, "Secure connection: " + tls::Describe(tls.get()) + ".");
  }

  // Why a 401 or 407 came: sign-in refused (credentials were sent) or required.
  std::string SignInProblem(bool proxy) const {
    const TCredentials& c = proxy ? proxy_credentials : server_credentials;
    const char* who = proxy ? "proxy" : "server";
    if (c.Empty()) return std::string("The ") + who + " requires sign-in.";
    return std::string("The ") + who + " refused the sign-in of user \"" + c.User + "\".";
  }

  // -- The exchange

  struct ExtraHeaders {
    std::string authorization;
    std::string proxy_authorization;
    std::vector<std::pair<std::string, std::string>> lines;
  };

  // What goes beyond the fixed headers, checked before anything is sent.
  ExtraHeaders MakeExtraHeaders() const {
    ExtraHeaders extra;
    if (!server_credentials.Empty()) extra.authorization = BasicAuthorization(server_credentials);
    if (!proxy_credentials.Empty())
      extra.proxy_authorization = BasicAuthorization(proxy_credentials);
    extra.lines = CheckExtraHeaders(extra_header_lines);
    return extra;
  }

  std::string RequestHead(const TRequestTarget& t, std::size_t body_size,
                          const ExtraHeaders& extra) {
    std::string head = "POST " + t.request_target + " HTTP/1.0\r\n";
    auto add = [&head](const char* name, const std::string& value) {
      if (value.empty()) return;
      head += name;
      head += ": ";
      head += value;
      head += "\r\n";
    };
    add("Connection", connection_value);
    add("Content-Type", kContentType);
    add("Content-Length", std::to_string(body_size));
    add("Proxy-Connection", proxy_connection_value);
    add("Host", HostHeaderValue(t));
    add("Accept", kAccept);
    if (ask_compressed) add("Accept-Encoding", kAcceptEncoding);
    add("User-Agent", kUserAgent);
    add("Authorization", extra.authorization);
    // The proxy's sign-in goes to the proxy only: inside a tunnel the server reads the request.
    if (t.via_proxy) add("Proxy-Authorization", extra.proxy_authorization);
    add("Cookie", cookies.CookieHeader(t.host, t.path, UnixNow(), t.tls));
    for (const auto& [name, value] : extra.lines) {
      head += name;
      head += ": ";
      head += value;
      head += "\r\n";
    }
    head += "\r\n";
    return head;
  }

  void StoreCookies(const THttpReply& reply, const TRequestTarget& t) {
    const std::int64_t now = UnixNow();
    for (const auto& [name, value] : reply.Headers) {
      if (SameText(name, "Set-Cookie"))
        cookies.Store(value, false, t.host, t.path, now);
      else if (SameText(name, "Set-Cookie2"))
        cookies.Store(value, true, t.host, t.path, now);
    }
  }

  // The body of a failed reply is read with a short silence limit and thrown away.
  void DiscardBody(TReplyReader& reader, const THttpReply& reply) {
    io_timeout = read_timeout > std::chrono::milliseconds::zero()
                     ? std::min<std::chrono::milliseconds>(read_timeout, kFailureBodyTimeout)
                     : kFailureBodyTimeout;
    reader.ReadBody(reply, nullptr);
  }

  // What the reply means: its body for a success; a failure otherwise.
  std::string Outcome(TReplyReader& reader, const THttpReply& reply) {
    const std::string_view location = Trim(reply.Value("Location"));
    const bool redirect =
        (reply.Code >= 300 && reply.Code <= 399 && reply.Code != 304) || !location.empty();
    if (redirect) {
      bool handled = false;
      std::string method = "POST";
      if (owner.Events.OnRedirect)
        owner.Events.OnRedirect(std::string(location), request_counter, handled, method);
      DiscardBody(reader, reply);
      Fail(reply.StatusLine);
    }
    if (reply.Code < 200 || reply.Code > 299) {
      DiscardBody(reader, reply);
      if (reply.Code == 401 || reply.Code == 407)
        Fail(reply.StatusLine + "\r\n" + SignInProblem(reply.Code == 407));
      Fail(reply.StatusLine);
    }
    std::string body;
    reader.ReadBody(reply, &body);
    if (std::string_view coding = reply.Value("Content-Encoding"); IsDecodableCoding(coding))
      body = DecodeContent(coding, body, max_body);
    request_counter = 0;
    return body;
  }

  std::string Post(const std::string& url, std::string_view body) {
    cancel_requested.store(false);
    refused_certificate.reset();
    Disconnect();
    TRequestTarget t = MakeRequestTarget(url, settings, last_path);
    last_path = t.path;
    const ExtraHeaders extra = MakeExtraHeaders();
    if (connection_value.empty()) {
      if (t.via_proxy)
        proxy_connection_value = kKeepAlive;
      else
        connection_value = kKeepAlive;
    }
    const std::string head = RequestHead(t, body.size(), extra);

    peer_closed = false;
    io_timeout = read_timeout;
    exchange_deadline = DeadlineAfter(total_timeout);
    exchange_expired = false;

    bool keep_alive = false;
    std::string result;
    try {
      Open(t, extra.proxy_authorization);
      ++request_counter;
      std::optional<std::string> refused;  // the message of a refused write
      try {
        WriteAll(head.data(), head.size());
        Upload(body);
      } catch (const EWriteRefused& e) {
        refused = e.what();
      }
      SocketSource source(*this);
      TReplyReader reader(source, owner.Events);
      reader.SetMaxBodySize(max_body);
      THttpReply reply;
      if (!refused) {
        reply = reader.ReadReply();
      } else {
        // A server that answers before reading the whole request (a proxy demanding
        // sign-in, a server refusing a large body) and then closes makes the upload fail;
        // its answer, already on the way, says why. Without one, the write's failure stands.
        try {
          reply = reader.ReadReply();
        } catch (const ECancelled&) {
          throw;
        } catch (const Exception&) {
          Fail(*refused);
        }
      }
      StoreCookies(reply, t);
      // A success cannot answer a request that did not fully arrive.
      if (refused && reply.Code >= 200 && reply.Code <= 299) Fail(*refused);
      keep_alive = !refused && (SameText(Trim(reply.Value("Connection")), kKeepAlive) ||
                                SameText(Trim(reply.Value("Proxy-Connection")), kKeepAlive));
      result = Outcome(reader, reply);
    } catch (const ECancelled&) {
      CloseSocket();
      throw;
    } catch (...) {
      if (!keep_alive) {
        // The failure is what the caller needs to see, not a failing notice on the way out.
        try {
          Disconnect();
        } catch (...) {
          CloseSocket();
        }
      }
      throw;
    }
    if (!keep_alive) Disconnect();
    return result;
  }
};

THttpClient::THttpClient() : impl_(std::make_unique<Impl>(*this)) {}
THttpClient::~THttpClient() = default;

void THttpClient::SetHost(const std::string& host) {
  impl_->settings.host = host;
}
void THttpClient::SetPort(int port) {
  impl_->settings.port = port;
}
void THttpClient::SetProxyServer(const std::string& server) {
  impl_->settings.proxy_server = server;
}
void THttpClient::SetProxyPort(int port) {
  impl_->settings.proxy_port = port;
}
void THttpClient::ClearProxy() {
  impl_->settings.proxy_server.clear();
  impl_->settings.proxy_port = 0;
}
void THttpClient::SetConnectTimeout(std::chrono::milliseconds timeout) {
  impl_->connect_timeout = timeout;
}
void THttpClient::SetReadTimeout(std::chrono::milliseconds timeout) {
  impl_->read_timeout = timeout;
}
void THttpClient::SetTotalTimeout(std::chrono::milliseconds timeout) {
  impl_->total_timeout = timeout;
}
void THttpClient::SetMaxBodySize(std::uint64_t bytes) {
  impl_->max_body = bytes;
}

void THttpClient::SetTlsOptions(const TTlsOptions& options) {
  impl_->tls_options = options;
  impl_->tls_context.reset();
}
const TTlsOptions& THttpClient::TlsOptions() const {
  return impl_->tls_options;
}
void THttpClient::SetServerCredentials(const TCredentials& credentials) {
  impl_->server_credentials = credentials;
}
void THttpClient::SetProxyCredentials(const TCredentials& credentials) {
  impl_->proxy_credentials = credentials;
}
void THttpClient::SetExtraHeaders(const std::vector<std::string>& lines) {
  impl_->extra_header_lines = lines;
}
void THttpClient::SetAskCompressed(bool on) {
  impl_->ask_compressed = on;
}

std::string THttpClient::Post(const std::string& url, std::string_view body) {
  return impl_->Post(url, body);
}

void THttpClient::Cancel() {
  impl_->cancel_requested.store(true);
  impl_->io.stop();
}

const std::string& THttpClient::Host() const {
  return impl_->settings.host;
}
int THttpClient::Port() const {
  return impl_->settings.port;
}
const std::string& THttpClient::ProxyServer() const {
  return impl_->settings.proxy_server;
}
int THttpClient::ProxyPort() const {
  return impl_->settings.proxy_port;
}
const std::string& THttpClient::ServerUser() const {
  return impl_->server_credentials.User;
}
int THttpClient::RequestCounter() const {
  return impl_->request_counter;
}
std::size_t THttpClient::CookieCount() const {
  return impl_->cookies.Count();
}
bool THttpClient::Connected() const {
  return impl_->connected;
}
const std::optional<TCertificateInfo>& THttpClient::RefusedCertificate() const {
  return impl_->refused_certificate;
}

}  // namespace brevandt
