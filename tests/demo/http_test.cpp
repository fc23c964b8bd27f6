// The demo server's reading of HTTP request heads and its routing.
#include <gtest/gtest.h>

#include <string>

#include "demo/http.h"

namespace brevandt::demo {
namespace {

TEST(DemoHttp, FindsTheEndOfTheHead) {
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.0\r\nA: b\r\n\r\nbody"), 24u);
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.0\nA: b\n\nbody"), 21u);
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.0\r\nA: b\r\n"), std::string::npos);
  EXPECT_EQ(FindHeadEnd("GET / HTTP/1.0\r\n\r"), std::string::npos);
}

TEST(DemoHttp, ReadsRequestHeads) {
  const struct {
    std::string head;
    int status;
    std::string path = "";
    int minor = 0;
    std::uint64_t length = 0;
    bool keep_alive = false, expect_continue = false;
  } cases[] = {
      {"POST /RPC2 HTTP/1.0\r\nContent-Length: 5\r\n", 0, "/RPC2", 0, 5, false, false},
      {"POST /RPC2 HTTP/1.0\r\nconnection: Keep-Alive\r\n", 0, "/RPC2", 0, 0, true, false},
      {"POST / HTTP/1.1\r\nHost: x\r\n", 0, "/", 1, 0, true, false},
      {"POST / HTTP/1.1\r\nConnection: TE, close\r\n", 0, "/", 1, 0, false, false},
      {"POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 16777216\r\n", 0, "/", 1,
       kMaxBodyBytes, true, true},
      {"POST / HTTP/1.0\r\nExpect: 100-continue\r\n", 0, "/", 0, 0, false, false},
      {"POST / HTTP/1.0\r\nContent-Length: 7\r\nContent-Length: 7\r\n", 0, "/", 0, 7, false, false},
      {"GET http://127.0.0.1:8765/RPC2?x=1 HTTP/1.1\n", 0, "/RPC2", 1, 0, true, false},
      {"GET http://127.0.0.1:8765 HTTP/1.1\n", 0, "/", 1, 0, true, false},
      {"GET /?q#f HTTP/1.1\n", 0, "/", 1, 0, true, false},
      {"", 400},
      {"GET /a\r\n", 400},
      {"GET  /a HTTP/1.1\r\n", 400},
      {"GET a HTTP/1.1\r\n", 400},
      {"G(T /a HTTP/1.1\r\n", 400},
      {"GET /a HTTP/1.1 x\r\n", 400},
      {"GET /a HTTP/1\r\n", 400},
      {"GET /a HTTP/2.0\r\n", 505},
      {"GET /a HTTP/1.2\r\n", 505},
      {"GET /a HTTP/0.9\r\n", 505},
      {"POST / HTTP/1.1\r\nContent-Length: 1x\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: -1\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n", 400},
      {"POST / HTTP/1.1\r\nContent-Length: 16777217\r\n", 413},
      {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n", 400},
      {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n", 501},
      {"POST / HTTP/1.1\r\nA: b\r\n  folded\r\n", 400},
      {"POST / HTTP/1.1\r\nno colon\r\n", 400},
  };
  for (const auto& c : cases) {
    THttpRequest r;
    EXPECT_EQ(ParseRequestHead(c.head, r), c.status) << c.head;
    if (c.status != 0) continue;
    EXPECT_EQ(r.path, c.path) << c.head;
    EXPECT_EQ(r.minor_version, c.minor) << c.head;
    EXPECT_EQ(r.content_length, c.length) << c.head;
    EXPECT_EQ(r.keep_alive, c.keep_alive) << c.head;
    EXPECT_EQ(r.expect_continue, c.expect_continue) << c.head;
  }
}

TEST(DemoHttp, Routes) {
  const struct {
    const char* method;
    const char* path;
    TRoute route;
  } cases[] = {
      {"POST", "/RPC2", TRoute::kCall},
      {"POST", "/", TRoute::kCall},
      {"GET", "/", TRoute::kPage},
      {"HEAD", "/", TRoute::kPage},
      {"GET", "/RPC2", TRoute::kMethodNotAllowed},
      {"PUT", "/", TRoute::kMethodNotAllowed},
      {"post", "/", TRoute::kMethodNotAllowed},
      {"POST", "/rpc2", TRoute::kNotFound},
      {"GET", "/RPC2/", TRoute::kNotFound},
      {"GET", "*", TRoute::kNotFound},
  };
  for (const auto& c : cases) {
    THttpRequest r;
    r.method = c.method;
    r.path = c.path;
    EXPECT_EQ(Route(r), c.route) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace brevandt::demo
