#include "demo/server.h"

#include <array>
#include <string>
#include <vector>

#include "demo/http.h"
#include "demo/methods.h"

namespace brevandt::demo {

using asio::ip::tcp;
using std::error_code;

// One client connection: read a request, answer it, then read the next one (keep-alive) or
// close. Every step is an asynchronous operation whose handler holds the connection alive;
// a deadline closes it when the client is too slow.
class TDemoServer::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(TDemoServer& server, tcp::socket socket)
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
    if (phase_ == Phase::kHead) {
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
    out_ = ReplyHead(req_.minor_version, status, type, body->Length(), keep_alive_, extra);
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
    socket_.shutdown(tcp::socket::shutdown_send, ec);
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
  tcp::socket socket_;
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
    : io_(io), acceptor_(io), retry_(io), limits_(limits) {
  const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"), port);
  acceptor_.open(at.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(at);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  Accept();
}

TDemoServer::~TDemoServer() {
  Stop();
  for (Connection* c : std::vector<Connection*>(connections_.begin(), connections_.end()))
    c->Detach();
}

void TDemoServer::Stop() {
  stopped_ = true;
  error_code ec;
  acceptor_.close(ec);
  retry_.cancel();
  for (Connection* c : std::vector<Connection*>(connections_.begin(), connections_.end()))
    c->Close();
}

void TDemoServer::Accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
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
      socket.set_option(tcp::no_delay(true), ec);
      std::make_shared<Connection>(*this, std::move(socket))->Start();
    }
    Accept();
  });
}

void TDemoServer::Reject(tcp::socket socket) {
  const std::string body = "503 Service Unavailable\n";
  auto text = std::make_shared<std::string>(
      ReplyHead(1, 503, "text/plain; charset=utf-8", body.size(), false, "Retry-After: 1\r\n") +
      body);
  auto s = std::make_shared<tcp::socket>(std::move(socket));
  asio::async_write(*s, asio::buffer(*text), [s, text](error_code, std::size_t) {
    error_code ec;
    s->shutdown(tcp::socket::shutdown_send, ec);
    s->close(ec);
  });
}

}  // namespace brevandt::demo
