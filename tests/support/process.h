#pragma once
// Running programs from tests: a finished run with its output, and a peer process that
// lives as long as its owner.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace brevandt::test {

struct ProcessResult {
  int exit_code = -1;  // -1 when it had to be killed
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with `input` on its standard input and waits at most `timeout`.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "",
                         std::chrono::seconds timeout = std::chrono::seconds(120));

// Path of one of the project's executables.
std::string BinPath(const std::string& name);

// A child whose standard input stays open until it is destroyed; then it is told to stop
// (its input closes), and killed if it does not.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // The next line of its standard output (without the line end); empty at the end or
  // after `timeout`.
  std::string ReadLine(std::chrono::seconds timeout = std::chrono::seconds(30));
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// Python's xmlrpc.server with introspection on a free loopback port (tests/support/xmlrpc_peer.py).
class PythonPeer {
 public:
  // `args` go to the script (see xmlrpc_peer.py: TLS, sign-in, compression).
  explicit PythonPeer(const std::vector<std::string>& args = {});
  int port() const { return port_; }
  // With --unix-socket: the socket's path (and no port).
  const std::string& socket_path() const { return socket_path_; }

 private:
  ChildProcess child_;
  int port_ = 0;
  std::string socket_path_;
};

}  // namespace brevandt::test
