#include "support/peers.h"

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <asio.hpp>

namespace brevandt::test {

namespace {

using asio::ip::tcp;

// Waits until something listens on the port.
void AwaitListening(int port, const char* what) {
  asio::io_context io;
  for (int i = 0; i < 250; ++i) {
    tcp::socket socket(io);
    std::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error(std::string(what) + " did not start");
}

}  // namespace

int FreeLoopbackPort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

Tinyproxy::Tinyproxy(const std::string& user_password) {
  port_ = FreeLoopbackPort();
  // Only 127.0.0.1 may be reached, by a plain request or a tunnel.
  WriteFile(dir_ / "filter", "^127\\.0\\.0\\.1$\n");
  std::string conf = "Port " + std::to_string(port_) +
                     "\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nFilter \"" +
                     (dir_ / "filter").string() +
                     "\"\nFilterDefaultDeny Yes\nLogLevel Critical\nMaxClients 20\n";
  if (!user_password.empty()) conf += "BasicAuth " + user_password + "\n";
  WriteFile(dir_ / "tinyproxy.conf", conf);
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"tinyproxy", "-d", "-c", (dir_ / "tinyproxy.conf").string()});
  AwaitListening(port_, "tinyproxy");
}

Tinyproxy::~Tinyproxy() {
  ::kill(child_->pid(), SIGTERM);
}

Stunnel::Stunnel(int backend_port, const std::string& cert, const std::string& key,
                 const std::string& options) {
  port_ = FreeLoopbackPort();
  WriteFile(dir_ / "stunnel.conf",
            "foreground = yes\npid =\ndebug = 0\noutput = " + (dir_ / "stunnel.log").string() +
                "\n[rpc]\naccept = 127.0.0.1:" + std::to_string(port_) +
                "\nconnect = 127.0.0.1:" + std::to_string(backend_port) + "\ncert = " + cert +
                "\nkey = " + key + "\n" + options);
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"stunnel4", (dir_ / "stunnel.conf").string()});
  AwaitListening(port_, "stunnel");
}

Stunnel::~Stunnel() {
  ::kill(child_->pid(), SIGTERM);
}

DemoServer::DemoServer()
    : child_({BinPath("brevandt-xmlrpc-demo"), "--port", "0", "--stop-on-eof"}) {
  const std::string line = child_.ReadLine();
  const std::size_t colon = line.rfind(':');
  port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  if (port_ <= 0) throw std::runtime_error("the demo server did not start: " + line);
}

}  // namespace brevandt::test
