#include "demo/server.h"

#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "demo/http.h"
#include "demo/methods.h"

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

}  // namespace

// One client connection: read a request, answer it, then read the next one (keep-alive) or
// close. Every step is an asynchronous operation whose handler holds the connection alive;
// a deadline closes it when the client is too slow.
class TDemoServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(TDemoServer& server, stream_socket socket)
      : server_(&server), socket_(std::move(socket)), deadline_(server.io_), delay_(server.io_) {}

  ~Connection() {
    ReleaseBody();
    if (server_) server_->connections_.erase(this);
  }

  void Start() {
    server_->connections_.insert(this);
    ArmDeadline(server_->limits_.read_time);
    Pump();
  }

  void Close() {
    if (phase_ == Phase::kClosed) return;
    phase_ = Phase::kClosed;
    error_code ec;
    socket_.close(ec);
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
    socket_.async_read_some(asio::buffer(chunk_),
                            [self = shared_from_this()](error_code ec, std::size_t n) {
                              if (self->phase_ == Phase::kClosed) return;
                              if (ec) return self->Close();
                              self->in_.append(self->chunk_.data(), n);
                              self->Pump();
                            });
  }

  void SendContinue() {
    out_ = "HTTP/1.1 100 Continue\r\n\r\n";
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](error_code ec, std::size_t) {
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
    switch (Route(req_)) {
      case TRoute::kCall: {
        TCallReply reply = AnswerCall(std::string_view(in_).substr(head_end_, req_.content_length));
        Consume(consumed);
        if (reply.delay.count() > 0) {
          delay_.expires_after(reply.delay);
          delay_.async_wait(
              [self = shared_from_this(), body = std::move(reply.body)](error_code ec) mutable {
                if (ec || self->phase_ == Phase::kClosed) return;
                self->Send(200, "text/xml", std::move(body));
              });
          return;
        }
        return Send(200, "text/xml", std::move(reply.body));
      }
      case TRoute::kPage:
        Consume(consumed);
        return Send(200, "text/html; charset=utf-8", TextBody(HelpPage(server_->port_)));
      case TRoute::kNotFound:
        return Fail(404);
      case TRoute::kMethodNotAllowed:
        return Fail(405, "Allow: " + std::string(AllowedMethods(req_.path)) + "\r\n");
    }
  }

  // An HTTP error: a short text, and the connection closes after it.
  void Fail(int status, const std::string& extra = {}) {
    keep_alive_ = false;
    ReleaseBody();
    Send(status, "text/plain; charset=utf-8",
         TextBody(std::to_string(status) + " " + ReasonPhrase(status) + "\n"), extra);
  }

  void Send(int status, const char* type, std::unique_ptr<TBodySource> body,
            const std::string& extra = {}) {
    phase_ = Phase::kWriting;
    if (server_->listen_.scgi) keep_alive_ = false;  // one request a connection
    out_ = server_->listen_.scgi
               ? CgiHead(status, type, body->Length(), extra)
               : ReplyHead(req_.minor_version, status, type, body->Length(), keep_alive_, extra);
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
    asio::async_write(socket_, asio::buffer(out_),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        if (self->phase_ == Phase::kClosed) return;
                        if (ec) return self->Close();
                        self->out_.clear();
                        self->WriteNext();
                      });
  }

  void Finish() {
    if (keep_alive_ && !server_->stopped_) {
      phase_ = Phase::kHead;
      ArmDeadline(server_->limits_.read_time);
      return Pump();
    }
    // Close gently: stop sending and let the client read the reply to its end; whatever it
    // still sends is read and dropped for a moment, so that closing does not reset the
    // connection under a reply it has not read yet.
    phase_ = Phase::kLingering;
    error_code ec;
    socket_.shutdown(stream_socket::shutdown_send, ec);
    if (ec) return Close();
    ArmDeadline(std::chrono::seconds(2));
    Discard();
  }

  void Discard() {
    socket_.async_read_some(asio::buffer(chunk_),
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
  stream_socket socket_;
  asio::steady_timer deadline_;
  asio::steady_timer delay_;
  Phase phase_ = Phase::kHead;
  std::array<char, 64 * 1024> chunk_{};
  std::string in_;  // received, not yet consumed
  std::size_t head_end_ = 0;
  THttpRequest req_;
  std::uint64_t held_ = 0;  // of the server's body budget
  bool keep_alive_ = false;
  std::string out_;  // being written
  std::unique_ptr<TBodySource> body_;
};

TDemoServer::TDemoServer(asio::io_context& io, std::uint16_t port, TServerLimits limits)
    : TDemoServer(io, TListen{port, "", false}, limits) {}

TDemoServer::TDemoServer(asio::io_context& io, const TListen& listen, TServerLimits limits)
    : io_(io), listen_(listen), acceptor_(io), retry_(io), limits_(limits) {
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

}  // namespace brevandt::demo
