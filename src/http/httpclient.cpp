#include "http/httpclient.h"

#include <sys/mman.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include <asio.hpp>

#include "http/cookies.h"
#include "util/errors.h"
#include "util/text.h"

namespace brevandt {

namespace {

// A reply of many megabytes lands in fresh memory, and touching fresh memory page by page
// costs more than receiving it. Asking for huge pages over the reserved body (where the
// system offers them) cuts the page faults by a factor of 512.
void AdviseHugePages(std::string& buffer) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  if (buffer.capacity() < 4 * kHuge) return;
  auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  auto end = begin + buffer.capacity();
  std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  std::uintptr_t last = end & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

using Clock = std::chrono::steady_clock;
using asio::ip::tcp;

constexpr char kUserAgent[] =
    "Mozilla/3.0 (compatible; Brevandt XML-RPC Client poweredIndy Library)";
constexpr char kContentType[] = "text/xml";
constexpr char kAccept[] = "text/xml, */*";
constexpr char kKeepAlive[] = "keep-alive";

// Size of one socket read; bodies are moved in blocks of this size at most.
constexpr std::size_t kReadBlockSize = 256 * 1024;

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

[[noreturn]] void FailBodyLimit(std::uint64_t limit) {
  Fail("Reply body exceeds the limit of " + std::to_string(limit) + " bytes");
}

// ---- Socket error messages -------------------------------------------------------------

struct ErrorText {
  int number;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10109, "Service not found."},
    {11001, "Host not found."},
    {11002, "Non-authoritative host not found."},
    {11003, "Non-recoverable error."},
    {11004, "Valid name, no data record of requested type."},
};

// The classic socket error number of an error; 0 when it has none.
int SocketErrorNumber(const std::error_code& ec) {
  if (ec == asio::error::host_not_found) return 11001;
  if (ec == asio::error::host_not_found_try_again) return 11002;
  if (ec == asio::error::no_recovery) return 11003;
  if (ec == asio::error::no_data) return 11004;
  if (ec == asio::error::service_not_found) return 10109;
  if (ec == asio::error::socket_type_not_supported) return 10044;
  static const std::pair<std::errc, int> kSystem[] = {
      {std::errc::interrupted, 10004},
      {std::errc::bad_file_descriptor, 10009},
      {std::errc::permission_denied, 10013},
      {std::errc::bad_address, 10014},
      {std::errc::invalid_argument, 10022},
      {std::errc::too_many_files_open, 10024},
      {std::errc::operation_would_block, 10035},
      {std::errc::resource_unavailable_try_again, 10035},
      {std::errc::operation_in_progress, 10036},
      {std::errc::connection_already_in_progress, 10037},
      {std::errc::not_a_socket, 10038},
      {std::errc::destination_address_required, 10039},
      {std::errc::message_size, 10040},
      {std::errc::wrong_protocol_type, 10041},
      {std::errc::no_protocol_option, 10042},
      {std::errc::protocol_not_supported, 10043},
      {std::errc::operation_not_supported, 10045},
      {std::errc::address_family_not_supported, 10047},
      {std::errc::address_in_use, 10048},
      {std::errc::address_not_available, 10049},
      {std::errc::network_down, 10050},
      {std::errc::network_unreachable, 10051},
      {std::errc::network_reset, 10052},
      {std::errc::connection_aborted, 10053},
      {std::errc::connection_reset, 10054},
      {std::errc::no_buffer_space, 10055},
      {std::errc::already_connected, 10056},
      {std::errc::not_connected, 10057},
      {std::errc::broken_pipe, 10058},
      {std::errc::timed_out, 10060},
      {std::errc::connection_refused, 10061},
      {std::errc::host_unreachable, 10065},
  };
  const std::error_category& category = ec.category();
  if (category == asio::error::get_system_category() || category == std::system_category()) {
#ifdef _WIN32
    return ec.value();  // already the classic number
#else
    for (const auto& [condition, number] : kSystem)
      if (ec.value() == static_cast<int>(condition)) return number;
    return 0;
#endif
  }
  for (const auto& [condition, number] : kSystem)
    if (ec == condition) return number;
  return 0;
}

// ---- Request targets ----------------------------------------------------------------------

struct Target {
  std::string host;            // the server's host name, no brackets
  int port = 80;               // the server's port
  std::string path_and_query;  // origin form: "/..." with query
  std::string path;            // path alone, for cookies and relative URL texts
  std::string request_target;  // as written on the request line
  bool via_proxy = false;
  std::string connect_host;  // server or proxy
  int connect_port = 80;
};

std::string HostText(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string PathOf(std::string_view target) {
  return std::string(target.substr(0, target.find_first_of("?#")));
}

// The scheme of an absolute URL text, empty when the text is not one.
std::string_view SchemeOf(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (char c : url.substr(0, sep))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  return url.substr(0, sep);
}

// RFC 3986, 5.2.4.
std::string RemoveDotSegments(std::string in) {
  std::string out;
  auto drop_last_segment = [&out] {
    std::size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.erase(0, 3);
      drop_last_segment();
    } else if (in == "/..") {
      in = "/";
      drop_last_segment();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = in.size();
      out.append(in, 0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// Resolves a relative URL text against the path of the previous request target.
std::string ResolveRelative(std::string_view text, const std::string& last_path) {
  std::string base = last_path.empty() ? "/" : last_path;
  std::size_t query = text.find('?');
  std::string_view rel_path = text.substr(0, query);
  std::string_view rest = query == std::string_view::npos ? "" : text.substr(query);
  if (rel_path.empty()) return base + std::string(rest);
  std::string dir = base.substr(0, base.rfind('/') + 1);
  return RemoveDotSegments(dir + std::string(rel_path)) + std::string(rest);
}

int ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 65535 ? v : -1;
}

int StatusCodeOf(std::string_view status_line) {
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < status_line.size() && status_line[i] == ' ') ++i;
  };
  skip_blanks();
  while (i < status_line.size() && status_line[i] != ' ') ++i;
  skip_blanks();
  std::size_t start = i;
  while (i < status_line.size() && status_line[i] != ' ') ++i;
  std::string_view field = status_line.substr(start, i - start);
  if (field.empty() || field.size() > 9) return -1;
  int code = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return -1;
    code = code * 10 + (c - '0');
  }
  return code;
}

struct Reply {
  std::string status_line;
  int code = -1;
  std::vector<std::pair<std::string, std::string>> headers;

  const std::string* Find(std::string_view name) const {
    for (const auto& [n, v] : headers)
      if (SameText(n, name)) return &v;
    return nullptr;
  }
  std::string_view Value(std::string_view name) const {
    const std::string* v = Find(name);
    return v ? std::string_view(*v) : std::string_view();
  }
};

}  // namespace

std::string SocketErrorMessage(const std::error_code& ec) {
  int number = SocketErrorNumber(ec);
  std::string text;
  if (number != 0) {
    for (const ErrorText& e : kErrorTexts)
      if (e.number == number) text = e.text;
  } else {
    number = ec.value();
    text = ec.message();
    if (!text.empty() && text.back() != '.') text += '.';
  }
  return "Socket Error # " + std::to_string(number) + "\r\n" + text;
}

// ---- The client -----------------------------------------------------------------------------

struct THttpClient::Impl {
  explicit Impl(THttpClient& owner) : owner(owner), read_block(kReadBlockSize) {}

  THttpClient& owner;

  // Settings.
  std::string host;
  int port = 80;
  std::string proxy_server;
  int proxy_port = 0;
  std::chrono::milliseconds connect_timeout = kDefaultConnectTimeout;
  std::chrono::milliseconds read_timeout = kDefaultReadTimeout;
  std::uint64_t max_body = kDefaultMaxBodySize;
  std::chrono::milliseconds total_timeout = kDefaultTotalTimeout;
  Clock::time_point exchange_deadline = Clock::time_point::max();
  bool exchange_expired = false;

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

  // The exchange in progress: bytes read but not yet taken, the silence limit of reads.
  std::string in;
  std::size_t in_pos = 0;
  bool peer_closed = false;
  std::chrono::milliseconds io_timeout = kDefaultReadTimeout;
  std::vector<char> read_block;

  // -- Events

  void Status(TStatus status, const std::string& text) {
    if (owner.Events.OnStatus) owner.Events.OnStatus(status, text);
  }
  void WorkBegin(TWorkMode mode, std::uint64_t max) {
    if (owner.Events.OnWorkBegin) owner.Events.OnWorkBegin(mode, static_cast<std::int64_t>(max));
  }
  void Work(TWorkMode mode, std::uint64_t count) {
    if (owner.Events.OnWork) owner.Events.OnWork(mode, static_cast<std::int64_t>(count));
  }
  void WorkEnd(TWorkMode mode) {
    if (owner.Events.OnWorkEnd) owner.Events.OnWorkEnd(mode);
  }

  // -- Waiting

  // Runs completion handlers until `done` is set or the deadline passes; false on the deadline.
  // Every wait also ends at the exchange's own deadline, so that no server can hold an
  // exchange longer than the total limit, however it trickles its bytes.
  bool RunUntil(const bool& done, Clock::time_point deadline) {
    if (exchange_deadline < deadline) deadline = exchange_deadline;
    while (!done) {
      if (io.stopped()) io.restart();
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

  void Connect(const Target& t) {
    const Clock::time_point deadline = DeadlineAfter(connect_timeout);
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
      if (!RunUntil(state->done, deadline)) {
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
    if (ec) Fail(SocketErrorMessage(ec));
  }

  void Upload(std::string_view body) {
    WorkBegin(TWorkMode::wmWrite, body.size());
    std::size_t sent = 0;
    while (sent < body.size()) {
      std::size_t piece = std::min(kWorkPieceSize, body.size() - sent);
      WriteAll(body.data() + sent, piece);
      sent += piece;
      Work(TWorkMode::wmWrite, sent);
    }
    WorkEnd(TWorkMode::wmWrite);
  }

  // -- Reading

  // Reads what the socket has (at most `size` bytes, at least one); 0 at the server's close.
  std::size_t ReadSome(char* data, std::size_t size) {
    if (peer_closed) return 0;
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

  // Appends the next bytes from the socket to `in`; false at the server's close.
  bool Fill() {
    if (in_pos == in.size()) {
      in.clear();
      in_pos = 0;
    } else if (in_pos >= kReadBlockSize) {
      in.erase(0, in_pos);
      in_pos = 0;
    }
    std::size_t n = ReadSome(read_block.data(), read_block.size());
    if (n == 0) return false;
    in.append(read_block.data(), n);
    return true;
  }

  // The next line without its CR LF (a lone LF ends a line too). At the server's close the
  // unterminated rest is the last line; false when nothing is left.
  bool ReadLine(std::string& line) {
    std::size_t scanned = 0;
    for (;;) {
      std::size_t nl = in.find('\n', in_pos + scanned);
      if (nl != std::string::npos) {
        std::size_t end = nl;
        if (end > in_pos && in[end - 1] == '\r') --end;
        if (end - in_pos > kMaxLineLength) Fail("Max line length exceeded.");
        line.assign(in, in_pos, end - in_pos);
        in_pos = nl + 1;
        return true;
      }
      scanned = in.size() - in_pos;
      // One character more than the limit may be the CR of a CR LF still to come.
      if (scanned > kMaxLineLength + 1) Fail("Max line length exceeded.");
      if (!Fill()) {
        if (in_pos == in.size()) return false;
        std::size_t end = in.size();
        if (in[end - 1] == '\r') --end;
        if (end - in_pos > kMaxLineLength) Fail("Max line length exceeded.");
        line.assign(in, in_pos, end - in_pos);
        in_pos = in.size();
        return true;
      }
    }
  }

  [[noreturn]] static void FailHeaderLimit() {
    Fail("Reply header exceeds the limit of " + std::to_string(kMaxHeaderLines) + " lines");
  }

  // Header lines up to the empty line or the server's close.
  void ReadHeaders(Reply& reply) {
    std::string line;
    std::size_t count = 0;
    while (ReadLine(line)) {
      if (line.empty()) return;
      if (++count > kMaxHeaderLines) FailHeaderLimit();
      if ((line[0] == ' ' || line[0] == '\t') && !reply.headers.empty()) {
        std::string& value = reply.headers.back().second;
        value += ' ';
        value += Trim(line);
        continue;
      }
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      reply.headers.emplace_back(std::string(Trim(std::string_view(line).substr(0, colon))),
                                 std::string(Trim(std::string_view(line).substr(colon + 1))));
    }
  }

  Reply ReadReply() {
    Reply reply;
    std::string line;
    for (;;) {
      std::size_t blank_lines = 0;
      for (;;) {
        if (!ReadLine(line)) Fail("Connection Closed Gracefully.");
        if (!line.empty()) break;
        if (++blank_lines > kMaxHeaderLines) FailHeaderLimit();
      }
      reply.status_line = line;
      reply.code = StatusCodeOf(line);
      reply.headers.clear();
      ReadHeaders(reply);
      if (reply.code != 100) return reply;
    }
  }

  // One transfer: `length` bytes, or up to the server's close when length is none. The bytes
  // are appended to `out`, or thrown away when it is null. Returns the bytes moved.
  std::uint64_t ReadTransfer(std::optional<std::uint64_t> length, std::string* out,
                             std::uint64_t& body_size) {
    WorkBegin(TWorkMode::wmRead, length.value_or(0));
    std::uint64_t moved = 0;
    std::uint64_t reported = 0;
    auto count = [&](std::size_t n) {
      if (n > max_body - body_size) FailBodyLimit(max_body);
      body_size += n;
      moved += n;
    };

    // The bytes that came with the headers (or with the previous piece of a chunked body).
    std::size_t buffered = in.size() - in_pos;
    std::size_t first =
        length ? static_cast<std::size_t>(std::min<std::uint64_t>(buffered, *length)) : buffered;
    if (first > 0) {
      count(first);
      if (out) out->append(in, in_pos, first);
      in_pos += first;
      reported = moved;
      Work(TWorkMode::wmRead, moved);
    }

    // Then pieces of kWorkPieceSize, each reported once it has fully arrived. The socket
    // reads straight into the reply text, whose unfilled tail is cut off at the end.
    std::size_t filled = out ? out->size() : 0;
    std::uint64_t mark = moved + kWorkPieceSize;
    while (!length || moved < *length) {
      std::size_t want = read_block.size();
      if (length) {
        std::uint64_t rest = *length - moved;
        want = out ? static_cast<std::size_t>(rest)
                   : static_cast<std::size_t>(std::min<std::uint64_t>(want, rest));
      }
      char* into = read_block.data();
      if (out) {
        if (out->size() < filled + want) out->resize(filled + want);
        into = out->data() + filled;
      }
      std::size_t n = ReadSome(into, want);
      if (n == 0) break;
      count(n);
      filled += n;
      while (mark <= moved) {
        Work(TWorkMode::wmRead, mark);
        reported = mark;
        mark += kWorkPieceSize;
      }
    }
    if (out) out->resize(filled);
    // The last piece of a body of known length is complete even when shorter than a piece.
    if (length && moved == *length && reported < moved) Work(TWorkMode::wmRead, moved);
    WorkEnd(TWorkMode::wmRead);
    return moved;
  }

  void ReadChunked(std::string* out, std::uint64_t& body_size) {
    Status(TStatus::hsStatusText, "Chunk Started");
    std::string line;
    for (;;) {
      if (!ReadLine(line)) return;  // the server closed: the body ends here
      std::string_view size_text = Trim(std::string_view(line).substr(0, line.find(';')));
      if (size_text.empty() || size_text.size() > 16) Fail("Invalid chunk size in reply: " + line);
      std::uint64_t size = 0;
      for (char c : size_text) {
        int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                            : -1;
        if (d < 0) Fail("Invalid chunk size in reply: " + line);
        size = size * 16 + static_cast<std::uint64_t>(d);
      }
      if (size == 0) {
        // Trailer lines up to the empty line.
        std::size_t count = 0;
        while (ReadLine(line) && !line.empty())
          if (++count > kMaxHeaderLines) FailHeaderLimit();
        return;
      }
      if (size > max_body - body_size) FailBodyLimit(max_body);
      if (out) out->reserve(out->size() + static_cast<std::size_t>(size));
      if (ReadTransfer(size, out, body_size) < size) return;
      if (!ReadLine(line)) return;  // the CR LF that ends the chunk's data
    }
  }

  // Reads a reply's body into `out` (null: read and thrown away).
  void ReadBody(const Reply& reply, std::string* out) {
    std::uint64_t body_size = 0;
    if (reply.code == 204) return;
    if (ContainsText(reply.Value("Transfer-Encoding"), "chunked")) {
      ReadChunked(out, body_size);
      return;
    }
    if (const std::string* cl = reply.Find("Content-Length")) {
      std::string_view text = Trim(*cl);
      bool valid = !text.empty() && std::all_of(text.begin(), text.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
      if (valid) {
        std::uint64_t length = 0;
        for (char c : text) {
          if (length > max_body) FailBodyLimit(max_body);
          length = length * 10 + static_cast<std::uint64_t>(c - '0');
        }
        if (length == 0) return;
        if (length > max_body) FailBodyLimit(max_body);
        if (out) {
          out->reserve(static_cast<std::size_t>(length));
          AdviseHugePages(*out);
        }
        ReadTransfer(length, out, body_size);
        return;
      }
    }
    ReadTransfer(std::nullopt, out, body_size);
  }

  void DiscardBody(const Reply& reply) {
    io_timeout = read_timeout > std::chrono::milliseconds::zero()
                     ? std::min(read_timeout, kFailureBodyTimeout)
                     : kFailureBodyTimeout;
    ReadBody(reply, nullptr);
  }

  // -- The exchange

  Target MakeTarget(const std::string& url) {
    std::string text = url;
    std::replace(text.begin(), text.end(), '\\', '/');

    Target t;
    t.host = host;
    std::optional<int> url_port;
    if (text.starts_with("/")) {
      t.path_and_query = text;
    } else if (std::string_view scheme = SchemeOf(text); !scheme.empty()) {
      if (SameText(scheme, "https")) Fail("IOHandler value is not valid");
      if (!SameText(scheme, "http")) Fail("Unsupported URL scheme: " + std::string(scheme));
      std::string_view rest = std::string_view(text).substr(scheme.size() + 3);
      std::size_t authority_end = rest.find_first_of("/?#");
      std::string_view authority = rest.substr(0, authority_end);
      std::string_view path =
          authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
      if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);  // the user part is not used
      std::string_view url_host = authority;
      std::string_view port_text;
      bool has_port = false;
      if (authority.starts_with("[")) {
        std::size_t close = authority.find(']');
        url_host =
            authority.substr(1, close == std::string_view::npos ? authority.npos : close - 1);
        if (close != std::string_view::npos && close + 1 < authority.size() &&
            authority[close + 1] == ':') {
          has_port = true;
          port_text = authority.substr(close + 2);
        }
      } else if (std::size_t colon = authority.find(':');
                 colon != std::string_view::npos &&
                 authority.find(':', colon + 1) == authority.npos) {
        url_host = authority.substr(0, colon);
        has_port = true;
        port_text = authority.substr(colon + 1);
      }
      if (has_port && !port_text.empty()) {
        int p = ParsePort(port_text);
        if (p < 0) Fail("Invalid port in URL: " + std::string(port_text));
        url_port = p;
      }
      if (!url_host.empty()) t.host = std::string(url_host);
      path = path.substr(0, path.find('#'));
      t.path_and_query =
          path.empty() || path.front() != '/' ? "/" + std::string(path) : std::string(path);
    } else {
      t.path_and_query = ResolveRelative(text, last_path);
    }

    if (url_port) {
      t.port = *url_port;
    } else if (port == 0 || port == 80 || port == 443) {
      t.port = 80;
    } else if (port < 0 || port > 65535) {
      Fail("Invalid port: " + std::to_string(port));
    } else {
      t.port = port;
    }
    t.path = PathOf(t.path_and_query);
    last_path = t.path;

    t.via_proxy = !proxy_server.empty();
    if (t.via_proxy) {
      if (proxy_port < 1 || proxy_port > 65535)
        Fail("Invalid proxy port: " + std::to_string(proxy_port));
      t.request_target =
          "http://" + HostText(t.host) + ":" + std::to_string(t.port) + t.path_and_query;
      t.connect_host = proxy_server;
      t.connect_port = proxy_port;
    } else {
      t.request_target = t.path_and_query;
      t.connect_host = t.host;
      t.connect_port = t.port;
    }
    if (t.host.empty()) Fail(SocketErrorMessage(asio::error::host_not_found));
    return t;
  }

  std::string RequestHead(const Target& t, std::size_t body_size) {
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
    add("Host", t.port == 80 ? HostText(t.host) : HostText(t.host) + ":" + std::to_string(t.port));
    add("Accept", kAccept);
    add("User-Agent", kUserAgent);
    add("Cookie", cookies.CookieHeader(t.host, t.path, UnixNow()));
    head += "\r\n";
    return head;
  }

  void StoreCookies(const Reply& reply, const Target& t) {
    const std::int64_t now = UnixNow();
    for (const auto& [name, value] : reply.headers) {
      if (SameText(name, "Set-Cookie"))
        cookies.Store(value, false, t.host, t.path, now);
      else if (SameText(name, "Set-Cookie2"))
        cookies.Store(value, true, t.host, t.path, now);
    }
  }

  // What the reply means: its body for a success; a failure otherwise.
  std::string Outcome(const Reply& reply) {
    const std::string_view location = Trim(reply.Value("Location"));
    const bool redirect =
        (reply.code >= 300 && reply.code <= 399 && reply.code != 304) || !location.empty();
    if (redirect) {
      bool handled = false;
      std::string method = "POST";
      if (owner.Events.OnRedirect)
        owner.Events.OnRedirect(std::string(location), request_counter, handled, method);
      DiscardBody(reply);
      Fail(reply.status_line);
    }
    if (reply.code < 200 || reply.code > 299) {
      DiscardBody(reply);
      Fail(reply.status_line);
    }
    std::string body;
    ReadBody(reply, &body);
    request_counter = 0;
    return body;
  }

  std::string Post(const std::string& url, std::string_view body) {
    Disconnect();
    Target t = MakeTarget(url);
    if (connection_value.empty()) {
      if (t.via_proxy)
        proxy_connection_value = kKeepAlive;
      else
        connection_value = kKeepAlive;
    }
    const std::string head = RequestHead(t, body.size());

    in.clear();
    in_pos = 0;
    peer_closed = false;
    io_timeout = read_timeout;
    exchange_deadline = DeadlineAfter(total_timeout);
    exchange_expired = false;

    bool keep_alive = false;
    std::string result;
    try {
      Connect(t);
      ++request_counter;
      WriteAll(head.data(), head.size());
      Upload(body);
      Reply reply = ReadReply();
      StoreCookies(reply, t);
      keep_alive = SameText(Trim(reply.Value("Connection")), kKeepAlive) ||
                   SameText(Trim(reply.Value("Proxy-Connection")), kKeepAlive);
      result = Outcome(reply);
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
  impl_->host = host;
}
void THttpClient::SetPort(int port) {
  impl_->port = port;
}
void THttpClient::SetProxyServer(const std::string& server) {
  impl_->proxy_server = server;
}
void THttpClient::SetProxyPort(int port) {
  impl_->proxy_port = port;
}
void THttpClient::ClearProxy() {
  impl_->proxy_server.clear();
  impl_->proxy_port = 0;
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

std::string THttpClient::Post(const std::string& url, std::string_view body) {
  return impl_->Post(url, body);
}

const std::string& THttpClient::Host() const {
  return impl_->host;
}
int THttpClient::Port() const {
  return impl_->port;
}
const std::string& THttpClient::ProxyServer() const {
  return impl_->proxy_server;
}
int THttpClient::ProxyPort() const {
  return impl_->proxy_port;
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

}  // namespace brevandt
