// The HTTP client's reading of a reply: a loopback server on 127.0.0.1 answers every
// request with the fuzz input as the reply bytes and closes. The same bytes also go to
// the cookie store as a Set-Cookie / Set-Cookie2 value and to the cookie date reader.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz_common.h"
#include "http/cookies.h"
#include "http/httpclient.h"
#include "util/errors.h"

using namespace brevandt;

namespace {

class ReplyServer {
 public:
  ReplyServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) brevandt::fuzz::Fail("socket");
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0)
      brevandt::fuzz::Fail("bind/listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    std::thread([this] { Serve(); }).detach();
  }

  int Port() const { return port_; }

  void SetReply(std::string_view bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    reply_.assign(bytes);
  }

 private:
  void Serve() {
    for (;;) {
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      AwaitRequest(c);
      std::string reply;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        reply = reply_;
      }
      std::size_t sent = 0;
      while (sent < reply.size()) {
        const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(c, SHUT_WR);
      // Wait for the client's close so that nothing unread is left to reset the connection.
      char sink[4096];
      while (::recv(c, sink, sizeof sink, 0) > 0) {
      }
      ::close(c);
    }
  }

  // Reads the request head and its Content-Length body.
  static void AwaitRequest(int c) {
    std::string in;
    char buf[8192];
    std::size_t need = std::string::npos;
    for (;;) {
      if (need == std::string::npos) {
        const std::size_t head_end = in.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          std::size_t length = 0;
          const std::size_t cl = in.find("Content-Length: ");
          if (cl != std::string::npos && cl < head_end)
            length = std::strtoul(in.c_str() + cl + 16, nullptr, 10);
          need = head_end + 4 + length;
        }
      }
      if (need != std::string::npos && in.size() >= need) return;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::string reply_;
};

constexpr std::int64_t kNow = 1700000000;  // a fixed "now" keeps the cookie runs repeatable

void FeedCookies(std::string_view bytes, bool set_cookie2) {
  TCookieJar jar;
  for (std::string_view host : {"www.example.com", "127.0.0.1"}) {
    jar.Store(bytes, set_cookie2, host, "/RPC2/call", kNow);
    FUZZ_CHECK(jar.Count() <= TCookieJar::kMaxCookies);
    for (const TCookie& c : jar.Cookies()) {
      FUZZ_CHECK(!c.Name.empty() && !c.Domain.empty() && !c.Path.empty());
      FUZZ_CHECK(!c.Expires || *c.Expires > kNow);
    }
    jar.CookieHeader(host, "/RPC2/call", kNow);
  }
  // Every cookie belongs to one of the two hosts it came from.
  for (const TCookie& c : jar.Cookies())
    FUZZ_CHECK(CookieDomainMatch("www.example.com", c.Domain) ||
               CookieDomainMatch("127.0.0.1", c.Domain));
  // Nothing is sent to an unrelated host.
  FUZZ_CHECK(jar.CookieHeader("other.test", "/", kNow).empty() || [&] {
    for (const TCookie& c : jar.Cookies())
      if (CookieDomainMatch("other.test", c.Domain)) return true;
    return false;
  }());
  if (auto t = ParseCookieDate(bytes)) {
    // Years 1601 to 9999.
    FUZZ_CHECK(*t >= -11644473600LL && *t < 253402300800LL);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ReplyServer server;
  const std::string_view bytes = brevandt::fuzz::Bytes(data, size);
  server.SetReply(bytes);

  THttpClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.SetConnectTimeout(std::chrono::seconds(1));
  client.SetReadTimeout(std::chrono::milliseconds(200));
  client.SetMaxBodySize(1u << 20);
  std::size_t work = 0;
  client.Events.OnWork = [&](TWorkMode, std::int64_t count) {
    FUZZ_CHECK(count >= 0 && static_cast<std::uint64_t>(count) <= (1u << 20));
    ++work;
  };
  client.Events.OnRedirect = [](const std::string&, int n, bool&, std::string&) {
    FUZZ_CHECK(n == 1);
  };
  try {
    const std::string body = client.Post("/RPC2", "<?xml version=\"1.0\"?><methodCall/>");
    FUZZ_CHECK(body.size() <= size && body.size() <= (1u << 20));
  } catch (const brevandt::Exception&) {
  }

  FeedCookies(bytes, size > 0 && (data[0] & 1));
  return 0;
}
