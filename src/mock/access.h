#pragma once
// Who the mock server answers. A web page the user visits can make the browser post to
// 127.0.0.1 under a name of its own (DNS rebinding): the Host header then names the page's
// host, and such a request is refused. The recording proxy that signs in to its server for
// its owner (--user, --proxy-user, a client certificate, extra headers) also takes calls
// only under a path of 128 random bits that it prints when it starts, so that no other
// local process can use the owner's sign-in.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "demo/server.h"

namespace brevandt::mock {

struct TAccessRules {
  // The Host header, where there is one, must name 127.0.0.1, localhost or [::1], with
  // `port` or without a port. Only for HTTP on a port: a browser cannot reach a unix socket
  // or speak SCGI, and an SCGI front server passes on a Host of its own.
  bool check_host = false;
  std::uint16_t port = 0;
  // Not empty: calls are taken only on "/TOKEN" and the paths under "/TOKEN/".
  std::string token;
};

// Why a request is refused: the HTTP status and the text the client gets.
struct TRefusal {
  int status = 403;
  std::string text;
};

// Nothing when the rules let the request through.
std::optional<TRefusal> Refusal(const demo::THttpRequest& request, const TAccessRules& rules);

// A Host header value that names this machine's loopback on `port` (or no port).
bool LoopbackHost(std::string_view host, std::uint16_t port);

// 128 random bits from the system, in 32 lowercase hex digits.
std::string NewAccessToken();

// `inner` behind the rules: a refused call is answered with its status and text (and a line
// to `log`), never handed on. The rules are read at each call, so the port may be filled in
// once the server listens.
demo::TCallHandler Guarded(demo::TCallHandler inner, std::shared_ptr<const TAccessRules> rules,
                           std::function<void(const std::string&)> log);

}  // namespace brevandt::mock
