#pragma once
// Real servers nobody here wrote, started for a test on 127.0.0.1 and stopped with it:
// tinyproxy (a proxy that tunnels to 127.0.0.1 only, optionally asking for Basic sign-in),
// stunnel (TLS in front of another server) and the demo server.
#include <memory>
#include <string>

#include "support/fixtures.h"
#include "support/process.h"

namespace brevandt::test {

// A port on 127.0.0.1 that was free a moment ago.
int FreeLoopbackPort();

// A port on 127.0.0.1 that refuses connections while this lives: it is bound and not
// listening, so no other server is given it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class Tinyproxy {
 public:
  // `user_password` "USER PASSWORD": Basic sign-in required; empty: none.
  explicit Tinyproxy(const std::string& user_password = "");
  ~Tinyproxy();
  int port() const { return port_; }

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

class Stunnel {
 public:
  // TLS on a port of its own, with that certificate and key, passed on to `backend_port`;
  // `options` are further lines of the service's configuration ("ciphersuites = ...").
  Stunnel(int backend_port, const std::string& cert, const std::string& key,
          const std::string& options = "");
  ~Stunnel();
  int port() const { return port_; }

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

// True when `program` is found on the PATH.
bool Installed(const std::string& program);

// Real applications that speak XML-RPC, each started in a folder of its own on 127.0.0.1
// and a unix socket there, and stopped (SIGTERM) by its process id.

// supervisord: its unix socket (no sign-in) and an inet server demanding Basic sign-in as
// `user`:`password`; one program, "sleeper", running.
class Supervisord {
 public:
  Supervisord(const std::string& user, const std::string& password);
  ~Supervisord();
  int port() const { return port_; }
  std::string socket_path() const { return (dir_ / "supervisor.sock").string(); }

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

// rTorrent as a daemon with its SCGI server on a port, or on a unix socket.
class RTorrent {
 public:
  explicit RTorrent(bool unix_socket);
  ~RTorrent();
  int port() const { return port_; }
  std::string socket_path() const { return (dir_ / "rpc.sock").string(); }

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

// aria2 with XML-RPC on /rpc, every call signed with "token:SECRET" as its first parameter.
class Aria2 {
 public:
  explicit Aria2(const std::string& secret);
  ~Aria2();
  int port() const { return port_; }

 private:
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

// The project's demo server on a free port of 127.0.0.1, or as `args` say ("--scgi",
// "--unix-socket PATH"); it stops when this goes.
class DemoServer {
 public:
  explicit DemoServer(const std::vector<std::string>& args = {});
  // Its port; 0 on a unix socket.
  int port() const { return port_; }
  // Where it listens: "127.0.0.1:PORT", or the socket's path.
  const std::string& where() const { return where_; }

 private:
  ChildProcess child_;
  int port_ = 0;
  std::string where_;
};

}  // namespace brevandt::test
