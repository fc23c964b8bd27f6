#include "support/loopback_server.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <asio.hpp>

namespace brevandt::test {

namespace {

using asio::ip::tcp;

constexpr auto kReceivedWait = std::chrono::seconds(10);

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

bool HoldsCompleteRequests(const std::string& data, std::size_t count) {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t head_end = data.find("\r\n\r\n", offset);
    if (head_end == std::string::npos) return false;
    std::string head = Lower(std::string_view(data).substr(offset, head_end - offset));
    std::size_t length = 0;
    std::size_t at = head.find("\r\ncontent-length:");
    if (at != std::string::npos) {
      std::size_t p = at + 17;
      while (p < head.size() && head[p] == ' ') ++p;
      while (p < head.size() && std::isdigit(static_cast<unsigned char>(head[p])))
        length = length * 10 + static_cast<std::size_t>(head[p++] - '0');
    }
    offset = head_end + 4 + length;
    if (offset > data.size()) return false;
  }
  return true;
}

Script& Script::Send(std::string bytes) {
  steps_.push_back({Kind::kSend, std::move(bytes), {}});
  return *this;
}
Script& Script::AwaitRequest() {
  steps_.push_back({Kind::kAwaitRequest, {}, {}});
  return *this;
}
Script& Script::Sleep(std::chrono::milliseconds time) {
  steps_.push_back({Kind::kSleep, {}, time});
  return *this;
}
Script& Script::Drip(std::string bytes, std::chrono::milliseconds interval) {
  steps_.push_back({Kind::kDrip, std::move(bytes), interval});
  return *this;
}
Script& Script::Close() {
  steps_.push_back({Kind::kClose, {}, {}});
  return *this;
}
Script& Script::Reset() {
  steps_.push_back({Kind::kReset, {}, {}});
  return *this;
}
Script& Script::Stall() {
  steps_.push_back({Kind::kStall, {}, {}});
  return *this;
}
Script Script::Reply(std::string bytes) {
  Script s;
  s.AwaitRequest().Send(std::move(bytes)).Close();
  return s;
}

// Everything below runs on the server's thread, except what the test thread reads under
// `mutex` (each connection's `received` and `client_closed`, and the connection list).
struct LoopbackServer::Impl {
  struct Connection : std::enable_shared_from_this<Connection> {
    Connection(Impl& server, tcp::socket s, Script sc)
        : server(server),
          socket(std::move(s)),
          timer(socket.get_executor()),
          script(std::move(sc)) {}

    Impl& server;
    tcp::socket socket;
    asio::steady_timer timer;
    Script script;
    std::size_t step = 0;
    std::size_t awaited = 0;       // requests awaited so far
    bool finished = false;         // no steps left: close when the client closes
    std::function<void()> waiter;  // a pending AwaitRequest
    char buffer[16384];

    // Shared with the test thread.
    std::string received;
    bool client_closed = false;
  };

  explicit Impl(std::vector<Script> s)
      : scripts(std::move(s)), work(asio::make_work_guard(io)), acceptor(io) {
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen();
    port = acceptor.local_endpoint().port();
    Accept();
    thread = std::thread([this] { io.run(); });
  }

  ~Impl() { Stop(); }

  void Stop() {
    if (!thread.joinable()) return;
    asio::post(io, [this] {
      std::error_code ignored;
      acceptor.close(ignored);
      for (auto& c : connections) {
        c->timer.cancel();
        c->socket.close(ignored);
      }
      io.stop();
    });
    thread.join();
    {
      std::lock_guard lock(mutex);
      stopped = true;
    }
    changed.notify_all();
  }

  void Accept() {
    acceptor.async_accept([this](const std::error_code& ec, tcp::socket socket) {
      if (ec) return;
      std::size_t index = connections.size();
      // Each script serves one connection: it is handed over, not copied (a script of a
      // large reply would otherwise count twice in what a benchmark measures).
      Script script = index < scripts.size() ? std::move(scripts[index]) : Script().Close();
      auto c = std::make_shared<Connection>(*this, std::move(socket), std::move(script));
      {
        std::lock_guard lock(mutex);
        connections.push_back(c);
      }
      changed.notify_all();
      Read(c);
      Next(c);
      Accept();
    });
  }

  void Read(const std::shared_ptr<Connection>& c) {
    c->socket.async_read_some(asio::buffer(c->buffer),
                              [this, c](const std::error_code& ec, std::size_t n) {
                                {
                                  std::lock_guard lock(mutex);
                                  c->received.append(c->buffer, n);
                                  if (ec) c->client_closed = true;
                                }
                                changed.notify_all();
                                if (c->waiter && (ec || RequestArrived(*c))) {
                                  auto resume = std::move(c->waiter);
                                  c->waiter = nullptr;
                                  resume();
                                }
                                if (!ec) {
                                  Read(c);
                                } else if (c->finished) {
                                  std::error_code ignored;
                                  c->socket.close(ignored);
                                }
                              });
  }

  bool RequestArrived(const Connection& c) {
    std::lock_guard lock(mutex);
    return HoldsCompleteRequests(c.received, c.awaited);
  }

  bool ClientClosed(const Connection& c) {
    std::lock_guard lock(mutex);
    return c.client_closed;
  }

  // The script has run out: close with the client.
  void Finish(const std::shared_ptr<Connection>& c) {
    c->finished = true;
    if (ClientClosed(*c)) {
      std::error_code ignored;
      c->socket.close(ignored);
    }
  }

  void Next(const std::shared_ptr<Connection>& c) {
    if (c->step >= c->script.Steps().size()) {
      Finish(c);
      return;
    }
    const Script::Step& s = c->script.Steps()[c->step++];
    std::error_code ignored;
    switch (s.kind) {
      case Script::Kind::kSend:
        asio::async_write(c->socket, asio::buffer(s.bytes),
                          [this, c](const std::error_code&, std::size_t) { Next(c); });
        return;
      case Script::Kind::kAwaitRequest:
        ++c->awaited;
        if (ClientClosed(*c) || RequestArrived(*c)) {
          asio::post(io, [this, c] { Next(c); });
        } else {
          c->waiter = [this, c] { Next(c); };
        }
        return;
      case Script::Kind::kSleep:
        c->timer.expires_after(s.time);
        c->timer.async_wait([this, c](const std::error_code&) { Next(c); });
        return;
      case Script::Kind::kDrip:
        Drip(c, &s, 0);
        return;
      case Script::Kind::kClose:
        c->socket.shutdown(tcp::socket::shutdown_send, ignored);
        Finish(c);
        return;
      case Script::Kind::kReset:
        c->socket.set_option(asio::socket_base::linger(true, 0), ignored);
        c->socket.close(ignored);
        return;
      case Script::Kind::kStall:
        return;
    }
  }

  void Drip(const std::shared_ptr<Connection>& c, const Script::Step* s, std::size_t index) {
    if (index >= s->bytes.size()) {
      Next(c);
      return;
    }
    c->timer.expires_after(s->time);
    c->timer.async_wait([this, c, s, index](const std::error_code& ec) {
      if (ec) return;
      asio::async_write(c->socket, asio::buffer(s->bytes.data() + index, 1),
                        [this, c, s, index](const std::error_code& wec, std::size_t) {
                          if (!wec) Drip(c, s, index + 1);
                        });
    });
  }

  std::vector<Script> scripts;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  tcp::acceptor acceptor;
  int port = 0;
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::vector<std::shared_ptr<Connection>> connections;
  bool stopped = false;
};

LoopbackServer::LoopbackServer(std::vector<Script> scripts)
    : impl_(std::make_unique<Impl>(std::move(scripts))) {}

LoopbackServer::~LoopbackServer() {
  Stop();
}

void LoopbackServer::Stop() {
  impl_->Stop();
}

int LoopbackServer::Port() const {
  return impl_->port;
}

std::size_t LoopbackServer::Accepted() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->connections.size();
}

std::string LoopbackServer::Received(std::size_t connection) const {
  std::unique_lock lock(impl_->mutex);
  auto ready = [&] {
    if (impl_->stopped) return true;
    if (connection >= impl_->connections.size()) return false;
    const auto& c = *impl_->connections[connection];
    return c.client_closed || HoldsCompleteRequests(c.received, 1);
  };
  impl_->changed.wait_for(lock, kReceivedWait, ready);
  if (connection >= impl_->connections.size()) return {};
  return impl_->connections[connection]->received;
}

}  // namespace brevandt::test
