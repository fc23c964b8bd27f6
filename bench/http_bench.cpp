// The command line's exchange beside curl: both post the same request to the same loopback
// server, which answers with a reply of 1, 10 and 50 MB; over plain HTTP, and over HTTPS
// through stunnel in front of that server (TLS 1.3 with one cipher suite, so that both
// clients use the same). Prints the best of a few runs.
// Run: http_bench [MB ...]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/tls_fixture.h"

using namespace brevandt;
using Clock = std::chrono::steady_clock;

namespace {

std::string MakeBody(std::size_t bytes) {
  std::string s = "<?xml version='1.0'?>\n<methodResponse><params><param><value><array><data>\n";
  s.reserve(bytes + 256);
  for (int i = 0; s.size() < bytes; ++i)
    s += "<value><struct><member><name>id</name><value><int>" + std::to_string(i) +
         "</int></value></member></struct></value>\n";
  s += "</data></array></value></param></params></methodResponse>\n";
  return s;
}

double Run(const std::vector<std::string>& argv) {
  auto t0 = Clock::now();
  test::ProcessResult r = test::RunProcess(argv);
  double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (r.exit_code != 0) std::fprintf(stderr, "%s failed: %s\n", argv[0].c_str(), r.err.c_str());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<double> sizes = bench::Sizes(argc, argv);
  const int runs = 5;
  test::TempDir dir;
  const std::string request =
      "<?xml version=\"1.0\"?><methodCall><methodName>records</methodName></methodCall>";
  test::WriteFile(dir / "request.xml", request);
  const std::string out = (dir / "out").string();

  // Both clients trust the test authority of --cacert. curl then reads no other trust
  // store; the command line adds it to the system's, which it reads by hash, one authority
  // at a time, unless SSL_CERT_FILE names a bundle to read whole first: as on a desktop,
  // that variable is not set here.
  ::unsetenv("SSL_CERT_FILE");
  const test::TestCertificates& certs = test::TestCertificates::Get();
  const char* kSuite = "TLS_AES_128_GCM_SHA256";
  std::printf("%-6s %-6s %12s %12s %12s %12s %8s\n", "scheme", "MB", "cli s", "cli MB/s", "curl s",
              "curl MB/s", "ratio");
  for (const std::string& scheme : {std::string("http"), std::string("https")}) {
    for (double mb : sizes) {
      const std::string body = MakeBody(static_cast<std::size_t>(mb * 1e6));
      const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
      std::vector<test::Script> scripts(2 * runs, test::Script::Reply(reply));
      test::LoopbackServer server(scripts);
      std::unique_ptr<test::Stunnel> tls;
      int port = server.Port();
      if (scheme == "https") {
        tls = std::make_unique<test::Stunnel>(
            port, certs.Pem("server"), certs.Key("server"),
            std::string("sslVersionMin = TLSv1.3\nciphersuites = ") + kSuite + "\n");
        port = tls->port();
      }
      const std::string url = scheme + "://127.0.0.1:" + std::to_string(port) + "/RPC2";
      double cli = 1e9, curl = 1e9;
      for (int i = 0; i < runs; ++i) {
        // Both write the body to a file, as a user keeping the reply would.
        cli =
            std::min(cli, Run({"/bin/sh", "-c",
                               test::BinPath("brevandt-xmlrpc-cli") +
                                   " --host 127.0.0.1 --cacert " + certs.Ca() + " --uri " + url +
                                   " --raw call " + (dir / "request.xml").string() + " > " + out}));
        curl = std::min(curl,
                        Run({"/usr/bin/curl", "-s", "-0", "--cacert", certs.Ca(), "--tls13-ciphers",
                             kSuite, "-o", out, "-H", "Content-Type: text/xml", "--data-binary",
                             "@" + (dir / "request.xml").string(), url}));
      }
      const double size_mb = static_cast<double>(body.size()) / 1e6;
      std::printf("%-6s %-6.1f %12.3f %12.0f %12.3f %12.0f %8.2f\n", scheme.c_str(), size_mb, cli,
                  size_mb / cli, curl, size_mb / curl, cli / curl);
    }
  }
  std::printf("best of %d runs each; ratio is the command line's time over curl's.\n", runs);
  return 0;
}
