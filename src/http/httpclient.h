#pragma once
// The HTTP client exchange: one HTTP/1.0 POST per call, on the caller's thread.
//
// What reaches the wire, how the reply is read, which events are raised and with which
// message an exchange fails are fixed; the sockets behind it are Asio's, used with
// deadlines so that no call blocks without bound (see the time limits below).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace brevandt {

enum class TWorkMode { wmRead = 0, wmWrite = 1 };

enum class TStatus {
  hsResolving,
  hsConnecting,
  hsConnected,
  hsDisconnecting,
  hsDisconnected,
  hsStatusText
};

struct THttpEvents {
  // A connection state change, with its ready-made text ("Connecting to 127.0.0.1." ...).
  std::function<void(TStatus, const std::string& statusText)> OnStatus;
  // A body transfer starts: the expected byte count, 0 when not known.
  std::function<void(TWorkMode, std::int64_t workCountMax)> OnWorkBegin;
  // Progress within a transfer: the running total of bytes moved in it.
  std::function<void(TWorkMode, std::int64_t workCount)> OnWork;
  std::function<void(TWorkMode)> OnWorkEnd;
  // A redirect reply: the Location value and the request counter. Redirects are never
  // followed; `handled` and `method` are informative only.
  std::function<void(const std::string& dest, int numRedirect, bool& handled, std::string& method)>
      OnRedirect;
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

  // Connecting (name lookup included) gives up after this time with "Connect Timeout".
  // Zero or less: no limit. Default 30 s.
  void SetConnectTimeout(std::chrono::milliseconds timeout);
  // A reply (or an upload) that stays silent this long fails with "Read Timeout"
  // ("Write Timeout" for an upload). Zero or less: no limit. Default 60 s.
  void SetReadTimeout(std::chrono::milliseconds timeout);
  // The whole exchange, from connecting to the last byte of the reply, fails with
  // "Exchange Timeout" after this time, so that a server trickling bytes cannot hold the
  // caller for ever. Zero or less: no limit. Default 10 minutes.
  void SetTotalTimeout(std::chrono::milliseconds timeout);
  // Largest reply body accepted. Default 256 MiB.
  void SetMaxBodySize(std::uint64_t bytes);

  // One exchange: posts `body` to `url` and returns the reply body, or throws
  // brevandt::Exception with the failure's message.
  std::string Post(const std::string& url, std::string_view body);

  THttpEvents Events;

  const std::string& Host() const;
  int Port() const;
  const std::string& ProxyServer() const;
  int ProxyPort() const;
  int RequestCounter() const;
  std::size_t CookieCount() const;
  // True while a connection kept open by a keep-alive reply waits for the next exchange.
  bool Connected() const;

  // Default limits.
  static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
  static constexpr std::chrono::milliseconds kDefaultReadTimeout{60000};
  static constexpr std::chrono::milliseconds kDefaultTotalTimeout{600000};
  static constexpr std::uint64_t kDefaultMaxBodySize = 256ull * 1024 * 1024;
  // A reply's status or header line may hold at most this many characters.
  static constexpr std::size_t kMaxLineLength = 16384;
  // A reply may carry at most this many header lines.
  static constexpr std::size_t kMaxHeaderLines = 10000;
  // Progress is reported per piece of at most this many bytes.
  static constexpr std::size_t kWorkPieceSize = 32768;
  // The body of a failed reply is read with this silence limit.
  static constexpr std::chrono::milliseconds kFailureBodyTimeout{2000};

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The message of a socket-level failure: "Socket Error # %d\r\n%s". Error numbers are the
// classic socket error numbers (10061 for a refused connection, 11001 for a failed name
// lookup ...) on every platform, so that a message reads the same everywhere.
std::string SocketErrorMessage(const std::error_code& ec);

}  // namespace brevandt
