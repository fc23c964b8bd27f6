#pragma once
// The command line end to end against Python's own XML-RPC server, started once for each
// suite of tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

namespace brevandt::test {

class PythonCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { peer_ = new PythonPeer(); }
  static void TearDownTestSuite() {
    delete peer_;
    peer_ = nullptr;
  }

  // Runs the command line pointed at the server with `args` after the connection options.
  ProcessResult Run(std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> argv = {
        BinPath("brevandt-xmlrpc-cli"), "--host", "127.0.0.1", "--port",
        std::to_string(peer_->port()),  "--uri",  "/RPC2"};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProcess(argv, input);
  }

  inline static PythonPeer* peer_ = nullptr;
};

}  // namespace brevandt::test
