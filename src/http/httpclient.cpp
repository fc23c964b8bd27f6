#include "http/httpclient.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "http/content_coding.h"
#include "http/cookies.h"
#include "http/reply_reader.h"
#include "http/scgi.h"
#include "http/socket_stream.h"
#include "http/target.h"
#include "http/tls_stream.h"
#include "http/tunnel.h"
#include "util/text.h"

namespace brevandt {

namespace {

constexpr char kUserAgent[] =
    "Mozilla/3.0 (compatible; Brevandt XML-RPC Client poweredIndy Library)";
constexpr char kContentType[] = "text/xml";
constexpr char kAccept[] = "text/xml, */*";
constexpr char kKeepAlive[] = "keep-alive";
constexpr char kClosedGracefully[] = "Connection Closed Gracefully.";
constexpr char kReadTimeout[] = "Read Timeout";

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void Fail(const std::string& message) {
  throw Exception(message);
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
  std::function<void(std::string_view)> body_sink;

  // State kept for the run.
  std::string connection_value;
  std::string proxy_connection_value;
  TCookieJar cookies;
  int request_counter = 0;
  std::string last_path;

  // The connection: its layers, top first, under one stream. The context is declared
  // before the stream, which waits with it.
  TIoContext context;
  std::unique_ptr<TStream> stream;
  // The TLS context, built on first need after each change of the options.
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tls_context{nullptr, SSL_CTX_free};
  // What a TLS session checks of the server, and what it found (outlives the session).
  tls::TPeerCheck peer_check;
  std::optional<TCertificateInfo> refused_certificate;

  // The exchange in progress: as it went over the wire, when it began, the server's close
  // seen, and the silence limit of reads.
  TWireRecord wire;
  SteadyClock::time_point started;
  bool peer_closed = false;
  std::chrono::milliseconds io_timeout = kDefaultReadTimeout;

  // The reply's bytes, as the reply reader takes them: the server's close is noticed once.
  struct StreamSource : TByteSource {
    explicit StreamSource(Impl& impl) : impl(impl) {}
    std::size_t ReadSome(char* data, std::size_t size) override {
      return impl.ReadSome(data, size);
    }
    Impl& impl;
  };

  void Status(TStatus status, const std::string& text) { owner.Events.Status(status, text); }

  // -- Connection

  // Closes the open connection at once, saying nothing.
  void CloseSocket() {
    if (stream) stream->Abort();
    stream.reset();
  }

  // Closes the open connection, with its two notices.
  void Disconnect() {
    if (!stream) return;
    try {
      Status(TStatus::hsDisconnecting, "Disconnecting.");
    } catch (...) {
      CloseSocket();
      throw;
    }
    stream->Close();
    stream.reset();
    Status(TStatus::hsDisconnected, "Disconnected.");
  }

  // The server's close, noticed while reading.
  void NoticePeerClose() {
    if (peer_closed) return;
    peer_closed = true;
    Status(TStatus::hsDisconnected, "Disconnected.");
  }

  SSL_CTX* TlsContext() {
    if (!tls_context) {
      std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> created(SSL_CTX_new(TLS_client_method()),
                                                                SSL_CTX_free);
      if (!created) Fail("TLS is not available: " + tls::LastErrorReason());
      tls::ConfigureContext(created.get(), tls_options);
      tls_context = std::move(created);
    }
    return tls_context.get();
  }

  // Connects to the server or the proxy, then through a tunnel and TLS as the target says.
  // Returns when the connection is ready for the request.
  void Open(const TRequestTarget& t, const std::string& proxy_authorization) {
    const SteadyClock::time_point deadline = DeadlineAfter(connect_timeout);
    if (!t.unix_socket.empty())
      stream = TSocketStream::ConnectUnix(context, owner.Events, t.unix_socket, deadline);
    else
      stream = TSocketStream::ConnectTcp(context, owner.Events, t.connect_host, t.connect_port,
                                         deadline);
    if (t.tunnel) OpenTunnel(t, proxy_authorization);
    if (t.tls) {
      SSL_CTX* tls = TlsContext();
      peer_check.host = t.host;
      peer_check.port = t.port;
      peer_check.options = tls_options;
      try {
        stream = std::make_unique<TTlsStream>(context, std::move(stream), tls, peer_check,
                                              owner.Events, deadline);
      } catch (const ECertificateError& e) {
        refused_certificate = e.Certificate;
        throw;
      }
    }
  }

  // Asks the proxy for a tunnel to the server; the connection then leads to the server.
  void OpenTunnel(const TRequestTarget& t, const std::string& proxy_authorization) {
    const std::string authority = HostText(t.host) + ":" + std::to_string(t.port);
    Status(TStatus::hsStatusText, "Opening a tunnel to " + authority + ".");
    const std::string head = TunnelRequest(authority, kUserAgent, proxy_authorization);
    Write(head.data(), head.size());
    StreamSource source(*this);
    THttpEvents quiet;  // the tunnel's reply raises no transfer events
    TReplyReader reader(source, quiet);
    THttpReply reply = reader.ReadReply();
    if (reply.Code >= 200 && reply.Code <= 299) return;
    // Proxies answer a missing sign-in with 407, and some a refused one with 401.
    if (reply.Code == 407 || reply.Code == 401)
      Fail(reply.StatusLine + "\r\n" + SignInProblem(true));
    Fail(reply.StatusLine + "\r\nThe proxy did not open a tunnel to " + authority + ".");
  }

  // -- Writing and reading

  void Write(const char* data, std::size_t size) {
    stream->WriteAll(data, size, DeadlineAfter(read_timeout));
  }

  // The head and a body that fits one piece go out in one write, as one packet where they
  // fit, so that the server is woken once for a small call.
  void Send(const std::string& head, std::string_view body) {
    if (body.empty() || body.size() > TReplyReader::kWorkPieceSize) {
      Write(head.data(), head.size());
      Upload(body);
      return;
    }
    const THttpEvents& events = owner.Events;
    events.WorkBegin(TWorkMode::wmWrite, body.size());
    std::string whole;
    whole.reserve(head.size() + body.size());
    whole.append(head).append(body);
    Write(whole.data(), whole.size());
    events.Work(TWorkMode::wmWrite, body.size());
    events.WorkEnd(TWorkMode::wmWrite);
  }

  void Upload(std::string_view body) {
    const THttpEvents& events = owner.Events;
    events.WorkBegin(TWorkMode::wmWrite, body.size());
    std::size_t sent = 0;
    while (sent < body.size()) {
      std::size_t piece = std::min(TReplyReader::kWorkPieceSize, body.size() - sent);
      Write(body.data() + sent, piece);
      sent += piece;
      events.Work(TWorkMode::wmWrite, sent);
    }
    events.WorkEnd(TWorkMode::wmWrite);
  }

  // Reads what the connection has (at most `size` bytes, at least one); 0 at the server's
  // close.
  std::size_t ReadSome(char* data, std::size_t size) {
    if (peer_closed || !stream) return 0;
    std::size_t n = 0;
    try {
      n = stream->ReadSome(data, size, DeadlineAfter(io_timeout));
    } catch (const EPeerClosed&) {
      NoticePeerClose();
      throw;
    }
    if (n == 0) NoticePeerClose();
    if (n > 0 && wire.first_byte.count() < 0) wire.first_byte = SinceStart();
    return n;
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

  // SCGI's request head: the end-to-end headers HTTP would carry, as CGI variables.
  std::string ScgiHead(const TRequestTarget& t, std::size_t body_size, const ExtraHeaders& extra) {
    TScgiRequest r;
    r.request_uri = t.request_target;
    r.server_name = t.host;
    r.server_port = t.port;
    r.content_length = body_size;
    r.content_type = kContentType;
    auto add = [&r](const char* name, const std::string& value) {
      if (!value.empty()) r.headers.emplace_back(name, value);
    };
    add("Host", HostHeaderValue(t));
    add("Accept", kAccept);
    if (ask_compressed) add("Accept-Encoding", kAcceptEncoding);
    add("User-Agent", kUserAgent);
    add("Authorization", extra.authorization);
    add("Cookie", cookies.CookieHeader(t.host, t.path, UnixNow(), false));
    for (const auto& line : extra.lines) r.headers.push_back(line);
    return ScgiRequestHead(r);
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
    const bool coded = !Trim(reply.Value("Content-Encoding")).empty() &&
                       !SameText(Trim(reply.Value("Content-Encoding")), "identity");
    std::string& kept = wire.failure_body;
    kept.clear();
    if (!coded) {
      reader.SetBodySink([&kept](std::string_view piece) {
        const std::size_t room = TWireRecord::kFailureBodyKept - kept.size();
        kept.append(piece.substr(0, std::min(room, piece.size())));
      });
    }
    try {
      reader.ReadBody(reply, nullptr);
    } catch (...) {
      reader.SetBodySink(nullptr);
      throw;
    }
    reader.SetBodySink(nullptr);
  }

  // The reply's head: an HTTP status line and headers, or SCGI's CGI headers. A server that
  // closes without a byte of answer may speak the other protocol; the message says so.
  THttpReply ReadReply(TReplyReader& reader, const TRequestTarget& t) {
    try {
      return t.scgi ? reader.ReadCgiReply() : reader.ReadReply();
    } catch (const ECancelled&) {
      throw;
    } catch (const Exception& e) {
      // A server that speaks HTTP reads an SCGI request as the start of an HTTP one and
      // waits for the rest of it.
      if (t.scgi && reader.NothingReceived() && std::string_view(e.what()) == kReadTimeout)
        Fail(std::string(kReadTimeout) + "\r\n" +
             "The server sent nothing back to the SCGI request. A server that speaks HTTP "
             "waits for the rest of an HTTP request instead: if this is one, use an http:// "
             "address.");
      if (!reader.NothingReceived() || std::string_view(e.what()) != kClosedGracefully) throw;
      Fail(std::string(kClosedGracefully) + "\r\n" +
           (t.scgi ? "The server closed the connection without answering. A server that speaks "
                     "HTTP may close on an SCGI request: if this is one, use an http:// address."
                   : "The server closed the connection without answering. A server that speaks "
                     "SCGI (rTorrent, for one) answers HTTP with nothing: if this is one, use an "
                     "scgi:// address."));
    }
  }

  // What the reply means: its body for a success; a failure otherwise.
  std::string Outcome(TReplyReader& reader, const THttpReply& reply, const TRequestTarget& t) {
    const std::string_view location = Trim(reply.Value("Location"));
    const bool redirect =
        (reply.Code >= 300 && reply.Code <= 399 && reply.Code != 304) || !location.empty();
    if (redirect) {
      if (owner.Events.OnRedirect) owner.Events.OnRedirect(std::string(location), request_counter);
      DiscardBody(reader, reply);
      Fail(reply.StatusLine);
    }
    if (reply.Code < 200 || reply.Code > 299) {
      DiscardBody(reader, reply);
      if (reply.Code == 401 || reply.Code == 407)
        Fail(reply.StatusLine + "\r\n" + SignInProblem(reply.Code == 407));
      if (t.scgi && reply.StatusLine.starts_with("HTTP/"))
        Fail(reply.StatusLine +
             "\r\nThe server answered the SCGI request in HTTP: if it speaks HTTP, use an "
             "http:// address.");
      const std::string why = StatusExplanation(reply.Code, t.path);
      Fail(why.empty() ? reply.StatusLine : reply.StatusLine + "\r\n" + why);
    }
    std::string body;
    const std::string_view coding = reply.Value("Content-Encoding");
    const bool coded = IsDecodableCoding(coding);
    if (body_sink && !coded) {
      reader.SetBodySink(body_sink);
      reader.ReadBody(reply, nullptr);
      NoteBody(reader);
      request_counter = 0;
      return body;
    }
    reader.ReadBody(reply, &body);
    NoteBody(reader);
    if (coded) {
      wire.coded_body = body;
      body = DecodeContent(coding, body, max_body);
      if (body_sink) {
        body_sink(body);
        body.clear();
      }
    }
    request_counter = 0;
    return body;
  }

  // What a failing status most likely means for an XML-RPC call; empty where the status
  // line says enough.
  static std::string StatusExplanation(int code, const std::string& path) {
    switch (code) {
      case 403:
        return "The server refuses this request (forbidden): the URI, the sign-in or this "
               "client's address is not allowed.";
      case 404:
        return "Nothing answers at " + OneLineSafe(path) +
               " on this server: check the URI (many XML-RPC servers listen on /RPC2).";
      case 405:
        return "The server takes no POST at " + OneLineSafe(path) +
               ": the URI names something other than an XML-RPC endpoint.";
      case 502:
      case 503:
      case 504:
        return "The server, or a gateway in front of it, is not available now.";
      default:
        return {};
    }
  }

  // The body's size as it came, and a close before its announced length.
  void NoteBody(const TReplyReader& reader) {
    wire.reply_body_size = reader.BodySize();
    wire.announced_size = reader.CutShortOf();
    if (wire.announced_size > 0)
      Status(TStatus::hsStatusText,
             "The reply was cut short: " + std::to_string(wire.reply_body_size) + " of " +
                 std::to_string(wire.announced_size) + " bytes came.");
  }

  std::chrono::milliseconds SinceStart() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started);
  }

  std::string Post(const std::string& url, std::string_view body) {
    context.BeginExchange(total_timeout);
    // A switch set before the exchange: nothing is sent.
    context.ThrowIfCancelled();
    refused_certificate.reset();
    wire = TWireRecord();
    started = SteadyClock::now();
    Disconnect();
    TRequestTarget t = MakeRequestTarget(url, settings, last_path);
    wire.target = t.unix_socket.empty() ? TrustKey(t.connect_host, t.connect_port) : t.unix_socket;
    last_path = t.path;
    const ExtraHeaders extra = MakeExtraHeaders();
    if (connection_value.empty()) {
      if (t.via_proxy)
        proxy_connection_value = kKeepAlive;
      else
        connection_value = kKeepAlive;
    }
    const std::string head =
        t.scgi ? ScgiHead(t, body.size(), extra) : RequestHead(t, body.size(), extra);

    peer_closed = false;
    io_timeout = read_timeout;
    wire.request_head = t.scgi ? ScgiHeadAsText(head) : WithoutSignIn(head);
    wire.request_body_size = body.size();

    bool keep_alive = false;
    std::string result;
    try {
      Open(t, extra.proxy_authorization);
      wire.connected = SinceStart();
      ++request_counter;
      std::optional<std::string> refused;  // the message of a refused write
      try {
        Send(head, body);
      } catch (const EWriteRefused& e) {
        refused = e.what();
      }
      StreamSource source(*this);
      TReplyReader reader(source, owner.Events);
      reader.SetMaxBodySize(max_body);
      THttpReply reply;
      if (!refused) {
        reply = ReadReply(reader, t);
      } else {
        // A server that answers before reading the whole request (a proxy demanding
        // sign-in, a server refusing a large body) and then closes makes the upload fail;
        // its answer, already on the way, says why. Without one, the write's failure stands.
        try {
          reply = ReadReply(reader, t);
        } catch (const ECancelled&) {
          throw;
        } catch (const Exception&) {
          Fail(*refused);
        }
      }
      wire.reply_head = reply.StatusLine + "\r\n";
      // An SCGI reply's status line is its Status header: it is shown once.
      const bool cgi_status = reply.StatusLine.starts_with("Status:");
      for (const auto& [name, value] : reply.Headers)
        if (!cgi_status || !SameText(name, "Status"))
          wire.reply_head += name + ": " + value + "\r\n";
      StoreCookies(reply, t);
      // A success cannot answer a request that did not fully arrive.
      if (refused && reply.Code >= 200 && reply.Code <= 299) Fail(*refused);
      // SCGI carries one request per connection.
      keep_alive = !refused && !t.scgi &&
                   (SameText(Trim(reply.Value("Connection")), kKeepAlive) ||
                    SameText(Trim(reply.Value("Proxy-Connection")), kKeepAlive));
      result = Outcome(reader, reply, t);
    } catch (const ECancelled&) {
      wire.finished = SinceStart();
      CloseSocket();
      throw;
    } catch (...) {
      wire.finished = SinceStart();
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
    wire.finished = SinceStart();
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
void THttpClient::SetUnixSocket(const std::string& path) {
  impl_->settings.unix_socket = path;
}
const std::string& THttpClient::UnixSocket() const {
  return impl_->settings.unix_socket;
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
void THttpClient::SetBodySink(std::function<void(std::string_view)> sink) {
  impl_->body_sink = std::move(sink);
}
void THttpClient::SetAskCompressed(bool on) {
  impl_->ask_compressed = on;
}

std::string THttpClient::Post(const std::string& url, std::string_view body) {
  return impl_->Post(url, body);
}

void THttpClient::Cancel() {
  impl_->context.Cancel();
}

void THttpClient::SetCancelSwitch(std::shared_ptr<const std::atomic<bool>> on) {
  impl_->context.SetCancelSwitch(std::move(on));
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
  return impl_->stream != nullptr;
}
const TWireRecord& THttpClient::LastWire() const {
  return impl_->wire;
}
const std::optional<TCertificateInfo>& THttpClient::RefusedCertificate() const {
  return impl_->refused_certificate;
}

}  // namespace brevandt
