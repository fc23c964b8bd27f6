#include "demo/server.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <asio/ssl.hpp>

#include "demo/http.h"
#include "demo/methods.h"
#include "util/errors.h"

namespace brevandt::demo {

using asio::ip::tcp;
using std::error_code;
using stream_socket = asio::generic::stream_protocol::socket;
using generic_endpoint = asio::generic::stream_protocol::endpoint;

namespace {

// SCGI's request head: a netstring of NAME NUL VALUE NUL pairs. Returns 0 and fills
// `request` and `end` (where the body starts), -1 while it is incomplete, or the status
// to answer with.
int ParseScgiHead(std::string_view in, THttpRequest& request, std::size_t& end) {
  const std::size_t colon = in.find(':');
  if (colon == std::string_view::npos) return in.size() > 10 ? 400 : -1;
  std::size_t length = 0;
  if (colon == 0 || colon > 10) return 400;
  for (char c : in.substr(0, colon)) {
    if (c < '0' || c > '9') return 400;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  if (length > kMaxHeadBytes) return 431;
  if (in.size() < colon + 1 + length + 1) return -1;
  if (in[colon + 1 + length] != ',') return 400;
  std::string_view variables = in.substr(colon + 1, length);
  request = THttpRequest{};
  request.method = "POST";
  request.path = "/";
  bool first = true, has_length = false;
  while (!variables.empty()) {
    const std::size_t name_end = variables.find('\0');
    if (name_end == std::string_view::npos) return 400;
    const std::size_t value_end = variables.find('\0', name_end + 1);
    if (value_end == std::string_view::npos) return 400;
    const std::string_view name = variables.substr(0, name_end);
    const std::string_view value = variables.substr(name_end + 1, value_end - name_end - 1);
    if (name == "CONTENT_LENGTH") {
      if (!first || value.empty() || value.size() > 12) return 400;
      for (char c : value) {
        if (c < '0' || c > '9') return 400;
        request.content_length = request.content_length * 10 + static_cast<std::uint64_t>(c - '0');
      }
      has_length = true;
    } else if (name == "REQUEST_METHOD") {
      request.method = std::string(value);
    } else if (name == "REQUEST_URI") {
      const std::string_view path = value.substr(0, value.find('?'));
      request.path = path.empty() ? "/" : std::string(path);
    } else if (name == "CONTENT_TYPE") {
      request.headers.emplace_back("Content-Type", value);
    } else if (name.size() > 5 && name.substr(0, 5) == "HTTP_") {
      // HTTP_ACCEPT_ENCODING is the header Accept-Encoding.
      std::string header;
      bool word_start = true;
      for (char c : name.substr(5)) {
        if (c == '_') {
          header += '-';
          word_start = true;
        } else {
          header += word_start ? c : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          word_start = false;
        }
      }
      request.headers.emplace_back(std::move(header), value);
    }
    first = false;
    variables.remove_prefix(value_end + 1);
  }
  if (!has_length) return 400;
  if (request.content_length > kMaxBodyBytes) return 413;
  end = colon + 1 + length + 1;
  return 0;
}

// The head of a CGI answer: the status in a "Status:" line.
std::string CgiHead(int status, std::string_view content_type, std::uint64_t length,
                    std::string_view extra) {
  return "Status: " + std::to_string(status) + " " + ReasonPhrase(status) +
         "\r\nContent-Type: " + std::string(content_type) +
         "\r\nContent-Length: " + std::to_string(length) + "\r\n" + std::string(extra) + "\r\n";
}

// The port of a TCP endpoint held in a generic one.
std::uint16_t PortOf(const generic_endpoint& e) {
  const auto* in = reinterpret_cast<const sockaddr_in*>(e.data());
  return ntohs(in->sin_port);
}

// The connection's byte stream: the socket itself, or TLS over it.
class TServerStream {
 public:
  using Handler = std::function<void(error_code, std::size_t)>;
  virtual ~TServerStream() = default;
  virtual void Handshake(std::function<void(error_code)> done) { done({}); }
  virtual void ReadSome(asio::mutable_buffer buffer, Handler done) = 0;
  virtual void Write(asio::const_buffer buffer, Handler done) = 0;
  // Says that nothing more will be sent (a TCP half-close, or TLS's close_notify).
  virtual void Goodbye(std::function<void(error_code)> done) = 0;
  virtual void Close() = 0;
};

class TPlainStream : public TServerStream {
 public:
  explicit TPlainStream(stream_socket socket) : socket_(std::move(socket)) {}
  void ReadSome(asio::mutable_buffer buffer, Handler done) override {
    socket_.async_read_some(buffer, std::move(done));
  }
  void Write(asio::const_buffer buffer, Handler done) override {
    asio::async_write(socket_, buffer, std::move(done));
  }
  void Goodbye(std::function<void(error_code)> done) override {
    error_code ec;
    socket_.shutdown(stream_socket::shutdown_send, ec);
    done(ec);
  }
  void Close() override {
    error_code ec;
    socket_.close(ec);
  }

 private:
  stream_socket socket_;
};

class TTlsStream : public TServerStream {
 public:
  TTlsStream(stream_socket socket, asio::ssl::context& context)
      : stream_(std::move(socket), context) {}
  void Handshake(std::function<void(error_code)> done) override {
    stream_.async_handshake(asio::ssl::stream_base::server, std::move(done));
  }
  void ReadSome(asio::mutable_buffer buffer, Handler done) override {
    stream_.async_read_some(buffer, std::move(done));
  }
  void Write(asio::const_buffer buffer, Handler done) override {
    asio::async_write(stream_, buffer, std::move(done));
  }
  void Goodbye(std::function<void(error_code)> done) override {
    stream_.async_shutdown(std::move(done));
  }
  void Close() override {
    error_code ec;
    stream_.lowest_layer().close(ec);
  }

 private:
  asio::ssl::stream<stream_socket> stream_;
};

}  // namespace

// One client connection: read a request, answer it, then read the next one (keep-alive) or
// close. Every step is an asynchronous operation whose handler holds the connection alive;
// a deadline closes it when the client is too slow.
class TDemoServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(TDemoServer& server, stream_socket socket)
      : server_(&server), deadline_(server.io_), delay_(server.io_) {
    if (server.tls_)
      stream_ = std::make_unique<TTlsStream>(std::move(socket), *server.tls_);
    else
      stream_ = std::make_unique<TPlainStream>(std::move(socket));
  }

  ~Connection() {
    ReleaseBody();
    if (server_) server_->connections_.erase(this);
  }

  void Start() {
    server_->connections_.insert(this);
    ArmDeadline(server_->limits_.read_time);
    stream_->Handshake([self = shared_from_this()](error_code ec) {
      if (self->phase_ == Phase::kClosed) return;
      if (ec) return self->Close();
      self->Pump();
    });
  }

  void Close() {
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kClosed;
    stream_->Close();
    deadline_.cancel();
    delay_.cancel();
    body_.reset();
    ReleaseBody();
  }

  // The server goes away before the connection does.
  void Detach() {
    Close();
    server_ = nullptr;
  }

 private:
  enum class Phase { kHead, kBody, kAnswering, kWriting, kLingering, kClosed };

  // Goes on with what has arrived: reads more until a whole request is there, then answers.
  void Pump() {
    if (phase_ == Phase::kHead && server_->listen_.scgi) {
      const int status = ParseScgiHead(in_, req_, head_end_);
      // What is not a netstring is not SCGI: closed without a word, as SCGI servers do, and
      // gently, so that the rest of what the client sends does not reset the connection.
      if (status == 400) {
        keep_alive_ = false;
        return Finish();
      }
      if (status > 0) return Fail(status);
      if (status == 0) {
        if (!HoldBody(req_.content_length)) return Fail(503);
        phase_ = Phase::kBody;
      }
    } else if (phase_ == Phase::kHead) {
      // Line ends some clients send after a body do not start the next request.
      in_.erase(0, std::min(in_.find_first_not_of("\r\n"), in_.size()));
      const std::size_t end = FindHeadEnd(in_);
      if (end == std::string::npos) {
        if (in_.size() > kMaxHeadBytes) return Fail(431);
      } else {
        if (end > kMaxHeadBytes) return Fail(431);
        req_ = THttpRequest{};
        if (int status = ParseRequestHead(std::string_view(in_).substr(0, end), req_))
          return Fail(status);
        if (!HoldBody(req_.content_length)) return Fail(503);
        head_end_ = end;
        phase_ = Phase::kBody;
        if (req_.expect_continue && in_.size() < head_end_ + req_.content_length)
          return SendContinue();
      }
    }
    if (phase_ == Phase::kBody && in_.size() >= head_end_ + req_.content_length) return Answer();
    Read();
  }

  void Read() {
    stream_->ReadSome(asio::buffer(chunk_),
                      [self = shared_from_this()](error_code ec, std::size_t n) {
                        if (self->phase_ == Phase::kClosed) return;
                        if (ec) return self->Close();
                        self->in_.append(self->chunk_.data(), n);
                        self->Pump();
                      });
  }

  void SendContinue() {
    out_ = "HTTP/1.1 100 Continue\r\n\r\n";
    stream_->Write(asio::buffer(out_), [self = shared_from_this()](error_code ec, std::size_t) {
      if (self->phase_ == Phase::kClosed) return;
      if (ec) return self->Close();
      self->out_.clear();
      self->Read();
    });
  }

  void Answer() {
    phase_ = Phase::kAnswering;
    deadline_.cancel();
    keep_alive_ = req_.keep_alive;
    const std::size_t consumed = head_end_ + req_.content_length;
    const TCallHandler& handler = server_->handler_;
    TRoute route = Route(req_);
    if (handler.call) {
      const std::string& m = req_.method;
      route = m == "POST"                 ? TRoute::kCall
              : m == "GET" || m == "HEAD" ? TRoute::kPage
                                          : TRoute::kMethodNotAllowed;
    }
    switch (route) {
      case TRoute::kCall: {
        TIncomingCall call{req_, in_.substr(head_end_, req_.content_length)};
        Consume(consumed);
        if (!handler.call) {
          TCallReply r = AnswerCall(call.body);
          TReply reply;
          reply.body = std::move(r.body);
          reply.delay = r.delay;
          return Deliver(std::move(reply));
        }
        // The answer holds the connection until it is given (or dropped unanswered).
        return handler.call(std::move(call), [self = shared_from_this()](TReply reply) {
          self->Deliver(std::move(reply));
        });
      }
      case TRoute::kPage:
        Consume(consumed);
        return Send(200, "text/html; charset=utf-8",
                    TextBody(handler.page ? handler.page() : HelpPage(server_->port_)));
      case TRoute::kNotFound:
        return Fail(404);
      case TRoute::kMethodNotAllowed:
        return Fail(
            405,
            "Allow: " + std::string(handler.call ? "GET, HEAD, POST" : AllowedMethods(req_.path)) +
                "\r\n");
    }
  }

  // Sends a call's reply, after its delay, as it says.
  void Deliver(TReply reply) {
    if (phase_ != Phase::kAnswering) return;
    if (reply.delay.count() > 0) {
      delay_.expires_after(reply.delay);
      reply.delay = std::chrono::milliseconds(0);
      auto held = std::make_shared<TReply>(std::move(reply));
      delay_.async_wait([self = shared_from_this(), held](error_code ec) {
        if (ec || self->phase_ == Phase::kClosed) return;
        self->Deliver(std::move(*held));
      });
      return;
    }
    trickle_bytes_ = reply.trickle_bytes;
    trickle_every_ = reply.trickle_every;
    close_after_ = reply.close_after;
    if (!reply.body) reply.body = TextBody("");
    Send(reply.status, reply.content_type, std::move(reply.body), reply.extra_headers);
  }

  // An HTTP error: a short text, and the connection closes after it.
  void Fail(int status, const std::string& extra = {}) {
    keep_alive_ = false;
    ReleaseBody();
    Send(status, "text/plain; charset=utf-8",
         TextBody(std::to_string(status) + " " + ReasonPhrase(status) + "\n"), extra);
  }

  void Send(int status, const std::string& type, std::unique_ptr<TBodySource> body,
            const std::string& extra = {}) {
    phase_ = Phase::kWriting;
    if (server_->listen_.scgi) keep_alive_ = false;  // one request a connection
    out_ = server_->listen_.scgi
               ? CgiHead(status, type, body->Length(), extra)
               : ReplyHead(req_.minor_version, status, type, body->Length(), keep_alive_, extra);
    if (close_after_) close_after_ = *close_after_ + out_.size();  // counted from the body on
    body_ = req_.method == "HEAD" ? nullptr : std::move(body);
    // The head goes out with the first piece of the body, in one write.
    if (body_ && !body_->Next(out_)) body_.reset();
    WriteNext();
  }

  void WriteNext() {
    while (out_.empty() && body_) {
      if (!body_->Next(out_)) body_.reset();
    }
    if (out_.empty()) return Finish();
    ArmDeadline(server_->limits_.write_stall);
    // A reply trickled or cut short goes out a piece at a time.
    std::size_t n = out_.size();
    if (trickle_bytes_ > 0) n = std::min(n, trickle_bytes_);
    if (close_after_) {
      if (*close_after_ <= sent_) return Close();
      n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *close_after_ - sent_));
    }
    stream_->Write(asio::buffer(out_.data(), n),
                   [self = shared_from_this()](error_code ec, std::size_t written) {
                     if (self->phase_ == Phase::kClosed) return;
                     if (ec) return self->Close();
                     self->out_.erase(0, written);
                     self->sent_ += written;
                     if (self->trickle_bytes_ > 0 && self->trickle_every_.count() > 0 &&
                         (!self->out_.empty() || self->body_)) {
                       self->delay_.expires_after(self->trickle_every_);
                       self->delay_.async_wait([self](error_code e) {
                         if (e || self->phase_ == Phase::kClosed) return;
                         self->WriteNext();
                       });
                       return;
                     }
                     self->WriteNext();
                   });
  }

  void Finish() {
    trickle_bytes_ = 0;
    trickle_every_ = std::chrono::milliseconds(0);
    close_after_.reset();
    sent_ = 0;
    if (keep_alive_ && !server_->stopped_) {
      phase_ = Phase::kHead;
      ArmDeadline(server_->limits_.read_time);
      return Pump();
    }
    // Close gently: stop sending and let the client read the reply to its end; whatever it
    // still sends is read and dropped for a moment, so that closing does not reset the
    // connection under a reply it has not read yet.
    phase_ = Phase::kLingering;
    ArmDeadline(std::chrono::seconds(2));
    stream_->Goodbye([self = shared_from_this()](error_code ec) {
      if (self->phase_ == Phase::kClosed) return;
      if (ec) return self->Close();
      self->Discard();
    });
  }

  void Discard() {
    stream_->ReadSome(asio::buffer(chunk_),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        if (self->phase_ == Phase::kClosed) return;
                        if (ec) return self->Close();
                        self->Discard();
                      });
  }

  void ArmDeadline(std::chrono::seconds time) {
    deadline_.expires_after(time);
    deadline_.async_wait([weak = weak_from_this()](error_code ec) {
      if (ec) return;
      if (auto self = weak.lock()) self->Close();
    });
  }

  void Consume(std::size_t bytes) {
    in_.erase(0, bytes);
    ReleaseBody();
    if (in_.capacity() > 2 * kMaxHeadBytes) in_.shrink_to_fit();
  }

  bool HoldBody(std::uint64_t bytes) {
    if (server_->body_bytes_held_ + bytes > server_->limits_.body_budget) return false;
    server_->body_bytes_held_ += bytes;
    held_ = bytes;
    return true;
  }

  void ReleaseBody() {
    if (server_) server_->body_bytes_held_ -= held_;
    held_ = 0;
  }

  TDemoServer* server_;
  std::unique_ptr<TServerStream> stream_;
  asio::steady_timer deadline_;
  asio::steady_timer delay_;
  Phase phase_ = Phase::kHead;
  std::array<char, 64 * 1024> chunk_;  // filled by reads only: not cleared for each connection
  std::string in_;                     // received, not yet consumed
  std::size_t head_end_ = 0;
  THttpRequest req_;
  std::uint64_t held_ = 0;  // of the server's body budget
  bool keep_alive_ = false;
  std::string out_;  // being written
  std::unique_ptr<TBodySource> body_;
  // How the reply being written goes out (TReply).
  std::size_t trickle_bytes_ = 0;
  std::chrono::milliseconds trickle_every_{0};
  std::optional<std::uint64_t> close_after_;
  std::uint64_t sent_ = 0;
};

TDemoServer::TDemoServer(asio::io_context& io, std::uint16_t port, TServerLimits limits)
    : TDemoServer(
          io,
          [port] {
            TListen listen;
            listen.port = port;
            return listen;
          }(),
          limits) {}

TDemoServer::TDemoServer(asio::io_context& io, const TListen& listen, TServerLimits limits)
    : TDemoServer(io, listen, limits, TCallHandler{}) {}

TDemoServer::TDemoServer(asio::io_context& io, const TListen& listen, TServerLimits limits,
                         TCallHandler handler)
    : io_(io),
      listen_(listen),
      acceptor_(io),
      retry_(io),
      limits_(limits),
      handler_(std::move(handler)) {
  if (!listen_.tls_certificate.empty() || !listen_.tls_key.empty()) {
    tls_ = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    tls_->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                      asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                      asio::ssl::context::no_tlsv1_1);
    error_code ec;
    tls_->use_certificate_chain_file(listen_.tls_certificate, ec);
    if (ec)
      throw Exception("cannot use the certificate " + listen_.tls_certificate + ": " +
                      ec.message());
    tls_->use_private_key_file(listen_.tls_key, asio::ssl::context::pem, ec);
    if (ec) throw Exception("cannot use the key " + listen_.tls_key + ": " + ec.message());
  }
  if (listen_.unix_socket.empty()) {
    const generic_endpoint at(tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), listen_.port));
    acceptor_.open(at.protocol());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(at);
    port_ = PortOf(acceptor_.local_endpoint());
  } else {
    const generic_endpoint at{asio::local::stream_protocol::endpoint(listen_.unix_socket)};
    // A socket file nobody answers on is what a server that has gone leaves behind.
    struct stat info {};
    if (::lstat(listen_.unix_socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
      stream_socket probe(io);
      error_code ec;
      probe.connect(at, ec);
      if (ec == asio::error::connection_refused) ::unlink(listen_.unix_socket.c_str());
    }
    acceptor_.open(at.protocol());
    acceptor_.bind(at);
  }
  acceptor_.listen();
  Accept();
}

std::string TDemoServer::Where() const {
  return listen_.unix_socket.empty() ? "127.0.0.1:" + std::to_string(port_) : listen_.unix_socket;
}

TDemoServer::~TDemoServer() {
  Stop();
  for (Connection* c : std::vector<Connection*>(connections_.begin(), connections_.end()))
    c->Detach();
}

void TDemoServer::Stop() {
  if (!stopped_ && acceptor_.is_open() && !listen_.unix_socket.empty())
    ::unlink(listen_.unix_socket.c_str());
  stopped_ = true;
  error_code ec;
  acceptor_.close(ec);
  retry_.cancel();
  for (Connection* c : std::vector<Connection*>(connections_.begin(), connections_.end()))
    c->Close();
}

void TDemoServer::Accept() {
  acceptor_.async_accept([this](error_code ec, stream_socket socket) {
    if (stopped_ || ec == asio::error::operation_aborted) return;
    if (ec) {
      // Out of descriptors, say: try again shortly instead of spinning.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](error_code e) {
        if (!e && !stopped_) Accept();
      });
      return;
    }
    if (connections_.size() >= limits_.max_connections) {
      Reject(std::move(socket));
    } else {
      if (listen_.unix_socket.empty()) socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<Connection>(*this, std::move(socket))->Start();
    }
    Accept();
  });
}

void TDemoServer::Reject(stream_socket socket) {
  const std::string body = "503 Service Unavailable\n";
  auto text = std::make_shared<std::string>(
      (listen_.scgi ? CgiHead(503, "text/plain; charset=utf-8", body.size(), "Retry-After: 1\r\n")
                    : ReplyHead(1, 503, "text/plain; charset=utf-8", body.size(), false,
                                "Retry-After: 1\r\n")) +
      body);
  auto s = std::make_shared<stream_socket>(std::move(socket));
  asio::async_write(*s, asio::buffer(*text), [s, text](error_code, std::size_t) {
    error_code ec;
    s->shutdown(stream_socket::shutdown_send, ec);
    s->close(ec);
  });
}

void RunUntilStopped(asio::io_context& io, TDemoServer& server, bool stop_on_eof) {
  asio::signal_set signals(io, SIGINT, SIGTERM);
  asio::posix::stream_descriptor input(io);
  bool stopping = false;
  auto stop = [&] {
    if (stopping) return;
    stopping = true;
    std::error_code ec;
    signals.cancel(ec);
    input.close(ec);
    server.Stop();  // with nothing left to do, io.run() returns
  };
  signals.async_wait([&](const std::error_code& ec, int) {
    if (!ec) stop();
  });
  std::array<char, 4096> scratch;
  std::function<void()> watch_input = [&] {
    input.async_read_some(asio::buffer(scratch), [&](const std::error_code& ec, std::size_t) {
      if (ec) return stop();  // the end of the input, or it went away
      watch_input();
    });
  };
  if (stop_on_eof) {
    std::error_code ec;
    const int fd = dup(STDIN_FILENO);
    if (fd >= 0) input.assign(fd, ec);
    if (fd >= 0 && !ec) {
      watch_input();
    } else {
      // A regular file or /dev/null cannot be waited on; it ends at once anyway.
      if (fd >= 0) close(fd);
      while (read(STDIN_FILENO, scratch.data(), scratch.size()) > 0) {
      }
      stop();
    }
  }
  io.run();
}

}  // namespace brevandt::demo
