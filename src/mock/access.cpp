#include "mock/access.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "util/errors.h"
#include "util/text.h"

namespace brevandt::mock {

namespace {

// Equal texts, in a time that does not tell how much of a guess was right.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) differ |= static_cast<unsigned char>(a[i] ^ b[i]);
  return differ == 0;
}

bool UnderToken(std::string_view path, const std::string& token) {
  if (path.empty() || path[0] != '/') return false;
  path.remove_prefix(1);
  const std::string_view first = path.substr(0, path.find('/'));
  return SameSecret(first, token);
}

}  // namespace

bool LoopbackHost(std::string_view host, std::uint16_t port) {
  host = TrimBlanks(host);
  std::string_view name = host, port_text;
  bool has_port = false;
  if (host.starts_with("[")) {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    if (close + 1 < host.size()) {
      if (host[close + 1] != ':') return false;
      has_port = true;
      port_text = host.substr(close + 2);
    }
  } else if (const std::size_t colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    has_port = true;
    port_text = host.substr(colon + 1);
  }
  if (!SameText(name, "localhost") && name != "127.0.0.1" && name != "[::1]") return false;
  return !has_port || port_text == std::to_string(port);
}

std::optional<TRefusal> Refusal(const demo::THttpRequest& request, const TAccessRules& rules) {
  if (rules.check_host) {
    std::vector<std::string_view> hosts;
    for (const auto& [name, value] : request.headers)
      if (SameText(name, "Host")) hosts.push_back(value);
    if (hosts.size() > 1)
      return TRefusal{400, "brevandt-xmlrpc-mock: a request names its Host once"};
    if (!hosts.empty() && !LoopbackHost(hosts[0], rules.port))
      return TRefusal{403,
                      "brevandt-xmlrpc-mock: this server answers requests addressed to "
                      "127.0.0.1, localhost or [::1] on port " +
                          std::to_string(rules.port) + " only, not to \"" +
                          OneLineSafe(TrimBlanks(hosts[0])) + "\""};
  }
  if (!rules.token.empty() && !UnderToken(request.path, rules.token))
    return TRefusal{403,
                    "brevandt-xmlrpc-mock: this recording proxy signs in to its server for the "
                    "user who started it, and takes calls only under the address it printed "
                    "when it started (http://127.0.0.1:PORT/TOKEN/...)"};
  return std::nullopt;
}

std::string NewAccessToken() {
  unsigned char bits[16];
  std::size_t got = 0;
  while (got < sizeof bits) {
    const ssize_t n = ::getrandom(bits + got, sizeof bits - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      throw Exception("No random bits for the access token: " + std::string(std::strerror(errno)));
    got += static_cast<std::size_t>(n);
  }
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bits) {
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

demo::TCallHandler Guarded(demo::TCallHandler inner, std::shared_ptr<const TAccessRules> rules,
                           std::function<void(const std::string&)> log) {
  demo::TCallHandler h;
  h.page = inner.page;
  h.call = [call = std::move(inner.call), rules = std::move(rules), log = std::move(log)](
               demo::TIncomingCall incoming, demo::TAnswerFn answer) {
    const std::optional<TRefusal> refusal = Refusal(incoming.request, *rules);
    if (!refusal) return call(std::move(incoming), std::move(answer));
    if (log) log("refused a call to " + OneLineSafe(incoming.request.path) + ": " + refusal->text);
    demo::TReply reply;
    reply.status = refusal->status;
    reply.content_type = "text/plain; charset=utf-8";
    reply.body = demo::TextBody(refusal->text + "\n");
    answer(std::move(reply));
  };
  return h;
}

}  // namespace brevandt::mock
