#pragma once
// The HTTP client exchange: one HTTP/1.0 POST per call, on the caller's thread.
//
// What reaches the wire, how the reply is read, which events are raised and with which
// message an exchange fails are fixed. The connection is a stack of layers under one stream
// contract (http/stream.h): a socket, a proxy's tunnel, TLS; every read and write has a
// deadline, so that no call blocks without bound (see the time limits below). Request
// targets are worked out by http/target.h, replies read by http/reply_reader.h.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/events.h"
#include "http/request_headers.h"
#include "http/socket_errors.h"
#include "http/stream.h"
#include "http/tls.h"
#include "util/errors.h"

namespace brevandt {

// One exchange as it went over the wire, for a view of it and for printing the reply's head.
// Sign-in values are not kept: "Authorization" and "Proxy-Authorization" show their scheme
// only.
struct TWireRecord {
  std::string target;        // where it went: "HOST:PORT", or the unix socket's path
  std::string request_head;  // request line and headers (SCGI: its variables as headers)
  std::uint64_t request_body_size = 0;
  std::string reply_head;             // status line and header lines, CR LF each, as read
  std::uint64_t reply_body_size = 0;  // as it came, before any content decoding
  std::string coded_body;             // the body as it came, when it was gzip or deflate coded
  std::uint64_t announced_size = 0;   // when the server closed before its Content-Length
  // The start of the body of a reply with a failing status (not content-coded), for a caller
  // that reads an XML-RPC fault from it; at most kFailureBodyKept bytes.
  std::string failure_body;
  static constexpr std::size_t kFailureBodyKept = 64 * 1024;
  // Since the exchange began; negative when it never got there.
  std::chrono::milliseconds connected{-1}, first_byte{-1}, finished{-1};
};

class THttpClient {
 public:
  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  void SetHost(const std::string& host);
  void SetPort(int port);
  void SetProxyServer(const std::string& server);
  void SetProxyPort(int port);
  // Back to direct connections.
  void ClearProxy();
  // Connect to this unix-domain socket instead of a TCP host and port (no proxy then); the
  // host still names the server in the Host header. Empty: TCP (default).
  void SetUnixSocket(const std::string& path);
  const std::string& UnixSocket() const;

  // Connecting (name lookup included) gives up after this time with "Connect Timeout".
  // Zero or less: no limit.
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  // A reply (or an upload) that stays silent this long fails with "Read Timeout"
  // ("Write Timeout" for an upload). Zero or less: no limit.
  void SetReadTimeout(std::chrono::milliseconds timeout);
  // The whole exchange, from connecting to the last byte of the reply, fails with
  // "Exchange Timeout" after this time, so that a server trickling bytes cannot hold the
  // caller for ever. Zero or less: no limit.
  void SetTotalTimeout(std::chrono::milliseconds timeout);
  // Largest reply body accepted; for a compressed reply, the largest decoded body.
  void SetMaxBodySize(std::uint64_t bytes);

  // How "https" targets are checked (http/tls.h). Default: verified against the system's
  // trust store.
  void SetTlsOptions(const TTlsOptions& options);
  const TTlsOptions& TlsOptions() const;
  // Basic sign-in: "Authorization" on every request to the server, "Proxy-Authorization"
  // on every request through the proxy and on a tunnel's CONNECT. Empty: none (default).
  void SetServerCredentials(const TCredentials& credentials);
  void SetProxyCredentials(const TCredentials& credentials);
  // Header lines ("Name: value") sent after the fixed headers; checked by Post, which fails
  // before connecting when one is not valid (http/request_headers.h).
  void SetExtraHeaders(const std::vector<std::string>& lines);
  // Ask for compressed replies: "Accept-Encoding: gzip, deflate". A gzip or deflate reply
  // is decoded whether asked for or not.
  void SetAskCompressed(bool on);

  // With a sink, the body of a successful reply that is not content-coded goes to it piece
  // by piece as it comes, and Post returns an empty text: a large reply is never held. A
  // coded body is decoded first and handed over whole. Empty: Post returns the body.
  void SetBodySink(std::function<void(std::string_view)> sink);

  // One exchange: posts `body` to `url` and returns the reply body, or throws
  // brevandt::Exception with the failure's message (ECancelled after Cancel,
  // ECertificateError for a server certificate that fails the checks).
  std::string Post(const std::string& url, std::string_view body);

  // Ends the exchange that Post is running on another thread: the connection is closed at
  // once and Post throws ECancelled. Safe to call from any thread; does nothing when no
  // exchange runs (each Post starts uncancelled).
  void Cancel();
  // Every exchange is cancelled while `on` is set, also one that begins after it was set
  // (each Post still clears what Cancel alone did). Set it between exchanges.
  void SetCancelSwitch(std::shared_ptr<const std::atomic<bool>> on);

  THttpEvents Events;

  const std::string& Host() const;
  int Port() const;
  const std::string& ProxyServer() const;
  int ProxyPort() const;
  int RequestCounter() const;
  // The server sign-in's user name; empty without a server sign-in.
  const std::string& ServerUser() const;
  std::size_t CookieCount() const;
  // True while a connection kept open by a keep-alive reply waits for the next exchange.
  bool Connected() const;
  // The last exchange on the wire, as far as it went (also after a failure).
  const TWireRecord& LastWire() const;
  // The certificate the last exchange refused (what its ECertificateError carried); none
  // when the last exchange refused none.
  const std::optional<TCertificateInfo>& RefusedCertificate() const;

  // The limits a client starts with; the window's and the command line's defaults.
  static constexpr std::chrono::seconds kDefaultConnectTimeout{30};
  static constexpr std::chrono::seconds kDefaultReadTimeout{60};
  static constexpr std::chrono::seconds kDefaultTotalTimeout{600};
  static constexpr std::uint64_t kDefaultMaxBodySize = 256ull * 1024 * 1024;
  // The body of a failed reply is read with this silence limit.
  static constexpr std::chrono::milliseconds kFailureBodyTimeout{2000};

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brevandt
