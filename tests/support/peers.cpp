#include "support/peers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <asio.hpp>

namespace brevandt::test {

namespace {

using asio::ip::tcp;

// Waits until something listens on the port.
void AwaitListening(int port, const char* what) {
  asio::io_context io;
  for (int i = 0; i < 1000; ++i) {
    tcp::socket socket(io);
    std::error_code ec;
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error(std::string(what) + " did not start");
}

// Waits until something accepts connections on the unix socket at `path`.
void AwaitUnixSocket(const std::string& path, const char* what) {
  asio::io_context io;
  for (int i = 0; i < 1000; ++i) {
    asio::local::stream_protocol::socket socket(io);
    std::error_code ec;
    socket.connect(asio::local::stream_protocol::endpoint(path), ec);
    if (!ec) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error(std::string(what) + " did not start");
}

}  // namespace

bool Installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

Supervisord::Supervisord(const std::string& user, const std::string& password) {
  port_ = FreeLoopbackPort();
  const std::string dir = dir_.path().string();
  WriteFile(dir_ / "supervisord.conf",
            "[unix_http_server]\nfile=" + socket_path() + "\n[inet_http_server]\nport=127.0.0.1:" +
                std::to_string(port_) + "\nusername=" + user + "\npassword=" + password +
                "\n[supervisord]\nlogfile=" + dir + "/supervisord.log\npidfile=" + dir +
                "/supervisord.pid\nnodaemon=true\nchildlogdir=" + dir +
                "\nuser=root\n"
                "[rpcinterface:supervisor]\n"
                "supervisor.rpcinterface_factory = supervisor.rpcinterface:make_main_rpcinterface\n"
                "[program:sleeper]\ncommand=/bin/sleep 1000\nstartsecs=0\n");
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"supervisord", "-c", (dir_ / "supervisord.conf").string()});
  AwaitUnixSocket(socket_path(), "supervisord");
  AwaitListening(port_, "supervisord");
}

Supervisord::~Supervisord() {
  ::kill(child_->pid(), SIGTERM);
}

RTorrent::RTorrent(bool unix_socket) {
  const std::string dir = dir_.path().string();
  std::vector<std::string> argv = {"rtorrent", "-n",
                                   "-o",       "system.daemon.set=true",
                                   "-o",       "session.path=" + dir,
                                   "-o",       "directory.default.set=" + dir};
  if (unix_socket) {
    argv.insert(argv.end(), {"-o", "network.scgi.open_local=" + socket_path()});
  } else {
    port_ = FreeLoopbackPort();
    argv.insert(argv.end(), {"-o", "network.scgi.open_port=127.0.0.1:" + std::to_string(port_)});
  }
  child_ = std::make_unique<ChildProcess>(argv);
  if (unix_socket)
    AwaitUnixSocket(socket_path(), "rtorrent");
  else
    AwaitListening(port_, "rtorrent");
}

RTorrent::~RTorrent() {
  ::kill(child_->pid(), SIGTERM);
}

Aria2::Aria2(const std::string& secret) {
  port_ = FreeLoopbackPort();
  child_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      "aria2c", "--enable-rpc", "--rpc-listen-port=" + std::to_string(port_),
      "--rpc-secret=" + secret, "--dir=" + dir_.path().string(), "--quiet", "--no-conf"});
  AwaitListening(port_, "aria2c");
}

Aria2::~Aria2() {
  ::kill(child_->pid(), SIGTERM);
}

int FreeLoopbackPort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
    throw std::runtime_error("no loopback port to hold");
  port_ = ntohs(at.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) ::close(fd_);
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

namespace {

std::vector<std::string> DemoArgv(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {BinPath("brevandt-xmlrpc-demo")};
  bool where = false;
  for (const std::string& a : args) where = where || a == "--port" || a == "--unix-socket";
  if (!where) argv.insert(argv.end(), {"--port", "0"});
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("--stop-on-eof");
  return argv;
}

}  // namespace

DemoServer::DemoServer(const std::vector<std::string>& args) : child_(DemoArgv(args)) {
  const std::string line = child_.ReadLine();
  const std::string prefix = "listening on ";
  if (line.rfind(prefix, 0) != 0)
    throw std::runtime_error("the demo server did not start: " + line);
  where_ = line.substr(prefix.size());
  if (!where_.starts_with("/")) port_ = std::atoi(where_.c_str() + where_.rfind(':') + 1);
}

}  // namespace brevandt::test
