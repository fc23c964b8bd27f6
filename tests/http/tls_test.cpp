// HTTPS, tunnels, sign-in, extra headers and compressed replies, against real servers on
// 127.0.0.1: Python's xmlrpc.server behind its ssl module, tinyproxy, and scripted peers
// for the exact bytes on the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "http/httpclient.h"
#include "support/fixtures.h"
#include "support/loopback_server.h"
#include "support/peers.h"
#include "support/process.h"
#include "support/tls_fixture.h"

namespace brevandt {
namespace {

using test::LoopbackServer;
using test::PythonPeer;
using test::Script;
using test::TestCertificates;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kCall =
    "<?xml version=\"1.0\"?><methodCall><methodName>add</methodName><params>"
    "<param><value><int>2</int></value></param><param><value><int>3</int></value></param>"
    "</params></methodCall>";

std::string Url(const std::string& scheme, const std::string& host, int port) {
  return scheme + "://" + host + ":" + std::to_string(port) + "/RPC2";
}

// The message of the failure of one Post, or the reply body.
std::string Outcome(THttpClient& client, const std::string& url) {
  try {
    return client.Post(url, kCall);
  } catch (const Exception& e) {
    return std::string("failure: ") + e.what();
  }
}

PythonPeer TlsPeer(const std::string& name, std::vector<std::string> more = {}) {
  const TestCertificates& certs = TestCertificates::Get();
  std::vector<std::string> args = {"--tls", certs.Pem(name), certs.Key(name)};
  args.insert(args.end(), more.begin(), more.end());
  return PythonPeer(args);
}

TTlsOptions TrustingTheTestAuthority() {
  TTlsOptions options;
  options.CaFile = TestCertificates::Get().Ca();
  return options;
}

TEST(Https, VerifiedServerByAddressAndName) {
  PythonPeer peer = TlsPeer("server");
  for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost")}) {
    SCOPED_TRACE(host);
    THttpClient client;
    client.SetTlsOptions(TrustingTheTestAuthority());
    std::vector<std::string> notices;
    client.Events.OnStatus = [&](TStatus, const std::string& text) { notices.push_back(text); };
    EXPECT_THAT(Outcome(client, Url("https", host, peer.port())), HasSubstr("<int>5</int>"));
    const std::string where = host + ":" + std::to_string(peer.port());
    EXPECT_THAT(notices, ::testing::Contains("TLS handshake with " + where + "."));
    EXPECT_THAT(notices, ::testing::Contains(StartsWith("Secure connection: TLSv1.")));
  }
}

TEST(Https, CertificatesThatFail) {
  struct Case {
    std::string cert;
    bool ca;
    std::string message;  // after "The certificate of 127.0.0.1:PORT "
    TCertificateProblem problem;
  };
  const Case cases[] = {
      {"selfsigned", false, "is not trusted (self-signed certificate)",
       TCertificateProblem::Untrusted},
      {"selfsigned", true, "is not trusted (self-signed certificate)",
       TCertificateProblem::Untrusted},
      {"server", false, "is not trusted (unable to get local issuer certificate)",
       TCertificateProblem::Untrusted},
      {"expired", true, "has expired (valid until 2021-01-01 00:00:00 UTC)",
       TCertificateProblem::Expired},
      {"other", true, "is for another name (other.example), not 127.0.0.1",
       TCertificateProblem::NameMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cert);
    PythonPeer peer = TlsPeer(c.cert);
    THttpClient client;
    if (c.ca) client.SetTlsOptions(TrustingTheTestAuthority());
    const std::string url = Url("https", "127.0.0.1", peer.port());
    try {
      client.Post(url, kCall);
      ADD_FAILURE() << "no failure";
    } catch (const ECertificateError& e) {
      EXPECT_EQ(e.what(),
                "The certificate of 127.0.0.1:" + std::to_string(peer.port()) + " " + c.message);
      EXPECT_EQ(e.Problem, c.problem);
      EXPECT_TRUE(
          SameFingerprint(e.Certificate.Sha256, TestCertificates::Get().Fingerprint(c.cert)));
      ASSERT_TRUE(client.RefusedCertificate());
      EXPECT_EQ(client.RefusedCertificate()->Sha256, e.Certificate.Sha256);
    }
    EXPECT_FALSE(client.Connected());
    // Without verification the same server is reached (nothing trusted by fingerprint).
    TTlsOptions off;
    off.Verify = false;
    client.SetTlsOptions(off);
    EXPECT_THAT(Outcome(client, url), HasSubstr("<int>5</int>"));
    EXPECT_FALSE(client.RefusedCertificate());
  }
}

// Every problem of a certificate is named, and the names it is for are shown.
TEST(Https, EveryProblemOfTheCertificate) {
  PythonPeer peer = TlsPeer("expired");
  THttpClient client;
  try {
    client.Post(Url("https", "127.0.0.1", peer.port()), kCall);
    FAIL() << "no failure";
  } catch (const ECertificateError& e) {
    EXPECT_TRUE(e.Has(TCertificateProblem::Untrusted)) << e.what();
    EXPECT_TRUE(e.Has(TCertificateProblem::Expired)) << e.what();
    EXPECT_THAT(e.what(), HasSubstr("has expired (valid until 2021-01-01 00:00:00 UTC)"));
    EXPECT_THAT(e.what(), HasSubstr("is not trusted ("));
    EXPECT_EQ(e.Certificate.Names, "localhost, 127.0.0.1");
  }
}

// The certificate's name is checked whatever form the address takes: an IPv4 address written
// as IPv6, with or without a zone id, is still the address the certificate must name.
TEST(Https, TheNameIsCheckedInEveryFormOfTheAddress) {
  PythonPeer wrong = TlsPeer("other");
  PythonPeer right = TlsPeer("server");
  for (const std::string& host : {std::string("[::ffff:127.0.0.1%lo]"),
                                  std::string("[::ffff:127.0.0.1]"), std::string("127.0.0.1")}) {
    SCOPED_TRACE(host);
    THttpClient client;
    client.SetTlsOptions(TrustingTheTestAuthority());
    client.SetServerCredentials({"ann", "pw"});
    EXPECT_THAT(Outcome(client, Url("https", host, wrong.port())),
                HasSubstr("is for another name (other.example), not "));
    EXPECT_THAT(Outcome(client, Url("https", host, right.port())), HasSubstr("<int>5</int>"));
  }
}

// The server's certificate is verified during the handshake: a client certificate never goes
// to a server that is not trusted. The peer is Python's ssl module asking for one.
TEST(Https, NoClientCertificateForAnUntrustedServer) {
  const TestCertificates& certs = TestCertificates::Get();
  const std::string script =
      "import socket, ssl, sys\n"
      "ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
      "ctx.load_cert_chain(sys.argv[1], sys.argv[2])\n"
      "ctx.load_verify_locations(sys.argv[3])\n"
      "ctx.verify_mode = ssl.CERT_OPTIONAL\n"
      "s = socket.socket()\n"
      "s.bind(('127.0.0.1', 0))\n"
      "s.listen(1)\n"
      "print(s.getsockname()[1], flush=True)\n"
      "c, _ = s.accept()\n"
      "try:\n"
      "    t = ctx.wrap_socket(c, server_side=True)\n"
      "    print('certificate' if t.getpeercert() else 'none', flush=True)\n"
      "except (ssl.SSLError, OSError):\n"
      "    print('failed', flush=True)\n";
  test::ChildProcess server(
      {"/usr/bin/python3", "-c", script, certs.Pem("server"), certs.Key("server"), certs.Ca()});
  const int port = std::stoi(server.ReadLine());
  THttpClient client;
  TTlsOptions options;  // the test authority is not trusted
  options.CertFile = certs.Pem("client");
  options.KeyFile = certs.Key("client");
  client.SetTlsOptions(options);
  EXPECT_THAT(Outcome(client, Url("https", "127.0.0.1", port)), HasSubstr("is not trusted"));
  EXPECT_EQ(server.ReadLine(), "failed");
}

// Trust on first use: the certificate a failure presented is trusted for that host and
// port by its fingerprint; a changed certificate fails, naming both fingerprints.
TEST(Https, TrustedFingerprint) {
  const TestCertificates& certs = TestCertificates::Get();
  PythonPeer peer = TlsPeer("selfsigned");
  const std::string url = Url("https", "127.0.0.1", peer.port());
  THttpClient client;
  try {
    client.Post(url, kCall);
    FAIL() << "no failure";
  } catch (const ECertificateError& e) {
    const TCertificateInfo& info = e.Certificate;
    EXPECT_EQ(info.Host, "127.0.0.1");
    EXPECT_EQ(info.Port, peer.port());
    EXPECT_EQ(info.Subject, "CN=localhost");
    EXPECT_EQ(info.Issuer, "CN=localhost");
    EXPECT_TRUE(info.SelfSigned);
    EXPECT_THAT(info.NotBefore,
                ::testing::MatchesRegex("20[0-9][0-9]-[01][0-9]-[0-3][0-9] .* UTC"));
    TTlsOptions options;
    options.Trusted[TrustKey(info.Host, info.Port)] = info.Sha256;
    client.SetTlsOptions(options);
  }
  EXPECT_THAT(Outcome(client, url), HasSubstr("<int>5</int>"));

  // The same trust does not reach another port, and a changed certificate fails.
  PythonPeer other = TlsPeer("server");
  TTlsOptions options = client.TlsOptions();
  options.Trusted[TrustKey("127.0.0.1", other.port())] = certs.Fingerprint("selfsigned");
  client.SetTlsOptions(options);
  EXPECT_EQ(Outcome(client, Url("https", "127.0.0.1", other.port())),
            "failure: The certificate of 127.0.0.1:" + std::to_string(other.port()) +
                " has changed: trusted SHA-256 fingerprint " + certs.Fingerprint("selfsigned") +
                ", presented " + certs.Fingerprint("server"));
}

TEST(Https, ClientCertificate) {
  const TestCertificates& certs = TestCertificates::Get();
  PythonPeer peer = TlsPeer("server", {"--client-ca", certs.Ca()});
  const std::string url = Url("https", "127.0.0.1", peer.port());
  THttpClient client;
  TTlsOptions options = TrustingTheTestAuthority();
  client.SetTlsOptions(options);
  EXPECT_THAT(Outcome(client, url),
              StartsWith("failure: The server 127.0.0.1:" + std::to_string(peer.port()) +
                         " asks for a client certificate, and none is set ("));

  options.CertFile = certs.Pem("client");
  options.KeyFile = certs.Key("client");
  client.SetTlsOptions(options);
  EXPECT_THAT(Outcome(client, url), HasSubstr("<int>5</int>"));

  options.KeyFile = certs.Key("server");
  client.SetTlsOptions(options);
  EXPECT_EQ(Outcome(client, url), "failure: Cannot use the client certificate's key \"" +
                                      certs.Key("server") + "\": key values mismatch");
  options.CaFile = "/nonexistent/ca.pem";
  client.SetTlsOptions(options);
  EXPECT_THAT(
      Outcome(client, url),
      StartsWith("failure: Cannot use the file of trusted certificates \"/nonexistent/ca.pem\""));
}

// Cancel reaches an exchange held in a TLS handshake that never ends.
TEST(Https, CancelDuringTheHandshake) {
  LoopbackServer silent({Script().Stall()});
  THttpClient client;
  std::atomic<bool> handshaking{false};
  client.Events.OnStatus = [&](TStatus, const std::string& text) {
    if (text.starts_with("TLS handshake")) handshaking = true;
  };
  auto post = std::async(std::launch::async,
                         [&] { return Outcome(client, Url("https", "127.0.0.1", silent.Port())); });
  while (!handshaking) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  client.Cancel();
  ASSERT_EQ(post.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(post.get(), "failure: Cancelled");
}

// A TLS server behind tinyproxy, reached through a CONNECT tunnel; the proxy reaches
// 127.0.0.1 only, and one of them asks for sign-in.
TEST(Https, ThroughAProxyTunnel) {
  PythonPeer peer = TlsPeer("server");
  test::Tinyproxy open_proxy;
  test::Tinyproxy guarded_proxy("bob s3cret");
  const std::string url = Url("https", "127.0.0.1", peer.port());
  THttpClient client;
  client.SetTlsOptions(TrustingTheTestAuthority());
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(open_proxy.port());
  EXPECT_THAT(Outcome(client, url), HasSubstr("<int>5</int>"));
  // A name the proxy may not reach.
  EXPECT_THAT(Outcome(client, Url("https", "localhost", peer.port())),
              ::testing::AllOf(StartsWith("failure: HTTP/1.1 403 Filtered\r\n"),
                               HasSubstr("The proxy did not open a tunnel to localhost:")));

  client.SetProxyPort(guarded_proxy.port());
  EXPECT_THAT(Outcome(client, url),
              ::testing::MatchesRegex("failure: HTTP/1.. 407 .*\r\nThe proxy requires sign-in."));
  client.SetProxyCredentials({"bob", "wrong"});
  EXPECT_THAT(Outcome(client, url),
              HasSubstr("\r\nThe proxy refused the sign-in of user \"bob\"."));
  client.SetProxyCredentials({"bob", "s3cret"});
  EXPECT_THAT(Outcome(client, url), HasSubstr("<int>5</int>"));
  // Plain HTTP through the same proxy carries the proxy's sign-in on the request itself.
  PythonPeer plain;
  EXPECT_THAT(Outcome(client, Url("http", "127.0.0.1", plain.port())), HasSubstr("<int>5</int>"));
}

// tinyproxy refuses a request without sign-in as soon as its head has come and closes
// without reading the body; a body too large to be taken in meanwhile still gets that answer.
TEST(SignIn, ProxyRefusingALargeRequestUnread) {
  test::Tinyproxy guarded_proxy("bob s3cret");
  THttpClient client;
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(guarded_proxy.port());
  const std::string body(16 * 1024 * 1024, 'b');
  std::string outcome;
  try {
    client.Post(Url("http", "127.0.0.1", 9), body);
  } catch (const Exception& e) {
    outcome = e.what();
  }
  EXPECT_THAT(outcome, ::testing::MatchesRegex("HTTP/1.. 407 .*\r\nThe proxy requires sign-in."));
}

TEST(SignIn, ServerDemandingBasicSignIn) {
  PythonPeer plain({"--auth", "alice:pa ss:word"});
  PythonPeer secure = TlsPeer("server", {"--auth", "alice:pa ss:word"});
  for (const std::string& url :
       {Url("http", "127.0.0.1", plain.port()), Url("https", "127.0.0.1", secure.port())}) {
    SCOPED_TRACE(url);
    THttpClient client;
    client.SetTlsOptions(TrustingTheTestAuthority());
    EXPECT_EQ(Outcome(client, url),
              "failure: HTTP/1.0 401 Unauthorized\r\nThe server requires sign-in.");
    client.SetServerCredentials({"alice", "wrong"});
    const std::string refused = Outcome(client, url);
    EXPECT_EQ(refused,
              "failure: HTTP/1.0 401 Unauthorized\r\nThe server refused the sign-in of user "
              "\"alice\".");
    client.SetServerCredentials({"alice", "pa ss:word"});
    EXPECT_THAT(Outcome(client, url), HasSubstr("<int>5</int>"));
    // A user part in the URL is ignored: it signs nobody in.
    THttpClient fresh;
    fresh.SetTlsOptions(TrustingTheTestAuthority());
    std::string with_user = url;
    with_user.insert(url.find("://") + 3, "alice:pa%20ss@");
    EXPECT_THAT(Outcome(fresh, with_user), HasSubstr("401 Unauthorized"));
  }
}

TEST(Compression, PythonServerCompressesWhenAsked) {
  PythonPeer peer({"--gzip"});
  const std::string url = Url("http", "127.0.0.1", peer.port());
  THttpClient client;
  client.SetAskCompressed(true);
  std::vector<std::int64_t> read_sizes;
  client.Events.OnWorkBegin = [&](TWorkMode mode, std::int64_t max) {
    if (mode == TWorkMode::wmRead) read_sizes.push_back(max);
  };
  const std::string call =
      "<?xml version=\"1.0\"?><methodCall><methodName>records</methodName><params>"
      "<param><value><int>500</int></value></param></params></methodCall>";
  const std::string body = client.Post(url, call);
  EXPECT_THAT(body, HasSubstr("Record 499"));
  ASSERT_EQ(read_sizes.size(), 1u);
  EXPECT_LT(read_sizes[0], static_cast<std::int64_t>(body.size()) / 4);  // it came compressed
  // The cap applies to the decoded body.
  client.SetMaxBodySize(static_cast<std::uint64_t>(read_sizes[0]) + 10);
  try {
    client.Post(url, call);
    ADD_FAILURE() << "no failure";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(),
              "Reply body exceeds the limit of " + std::to_string(read_sizes[0] + 10) + " bytes");
  }
}

// The exact request bytes with every addition in use, on a plain connection through a proxy.
TEST(RequestExtras, WireBytesThroughAProxy) {
  const std::string zipped = test::Compress("<ok/>", test::Packing::kZlib);
  LoopbackServer proxy(
      {Script::Reply("HTTP/1.0 200 OK\r\nContent-Encoding: deflate\r\n"
                     "Content-Length: " +
                     std::to_string(zipped.size()) + "\r\n\r\n" + zipped)});
  THttpClient client;
  client.SetHost("example.org");
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(proxy.Port());
  client.SetAskCompressed(true);
  client.SetServerCredentials({"Aladdin", "open sesame"});
  client.SetProxyCredentials({"p", "q"});
  client.SetExtraHeaders({"X-Api-Key: k1", "", "X-Trace: t"});
  EXPECT_EQ(client.Post("/RPC2", "<x/>"), "<ok/>");
  EXPECT_EQ(proxy.Received(0),
            "POST http://example.org:80/RPC2 HTTP/1.0\r\n"
            "Content-Type: text/xml\r\n"
            "Content-Length: 4\r\n"
            "Proxy-Connection: keep-alive\r\n"
            "Host: example.org\r\n"
            "Accept: text/xml, */*\r\n"
            "Accept-Encoding: gzip, deflate\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Brevandt XML-RPC Client poweredIndy Library)\r\n"
            "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
            "Proxy-Authorization: Basic cDpx\r\n"
            "X-Api-Key: k1\r\n"
            "X-Trace: t\r\n"
            "\r\n<x/>");
}

// The CONNECT request carries the proxy's sign-in and nothing of the server's.
TEST(RequestExtras, TunnelRequestBytes) {
  LoopbackServer proxy({Script().AwaitRequest().Send("HTTP/1.0 502 Bad Gateway\r\n\r\n").Close()});
  THttpClient client;
  client.SetProxyServer("127.0.0.1");
  client.SetProxyPort(proxy.Port());
  client.SetServerCredentials({"server-user", "server-secret"});
  client.SetProxyCredentials({"p", "q"});
  client.SetExtraHeaders({"X-Api-Key: k1"});
  EXPECT_EQ(Outcome(client, "https://rpc.example/RPC2"),
            "failure: HTTP/1.0 502 Bad Gateway\r\nThe proxy did not open a tunnel to "
            "rpc.example:443.");
  EXPECT_EQ(proxy.Received(0),
            "CONNECT rpc.example:443 HTTP/1.1\r\n"
            "Host: rpc.example:443\r\n"
            "User-Agent: Mozilla/3.0 (compatible; Brevandt XML-RPC Client poweredIndy Library)\r\n"
            "Proxy-Authorization: Basic cDpx\r\n"
            "\r\n");
}

TEST(RequestExtras, RefusedBeforeConnecting) {
  LoopbackServer server({});
  THttpClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.SetExtraHeaders({"Host: elsewhere"});
  EXPECT_EQ(Outcome(client, "/RPC2"),
            "failure: The extra header \"Host\" is written by the client itself and cannot be set");
  client.SetExtraHeaders({});
  client.SetServerCredentials({"a:b", "c"});
  EXPECT_EQ(Outcome(client, "/RPC2"), "failure: The user name \"a:b\" must not contain \":\"");
  EXPECT_EQ(server.Accepted(), 0u);
}

}  // namespace
}  // namespace brevandt
