/*
 * Prepares an HTTP client from the typed connection fields and words what happens during the
 * exchange. Variables have to be put in first, since the check refuses a host or port that still
 * holds a reference. The checked values are then applied to the client, whose settings the sign-in
 * warning reads. Notices are plain texts built by small functions, which the client's event
 * handlers call before passing the result to the sinks.
 */
#include "exchange/exchange.h"

#include "http/target.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"

namespace brevandt {

// The pointers in the list lead into the by-value copy, so the caller's own fields keep their
// references.
TConnectionFields WithVariables(TConnectionFields f, const TVariables& vars) {
  for (auto [field, where] : {std::pair{&f.host, "the host"},
                              {&f.port, "the port"},
                              {&f.uri, "the URI"},
                              {&f.unix_socket, "the unix socket"},
                              {&f.proxy_host, "the proxy"},
                              {&f.proxy_port, "the proxy's port"}})
    *field = SubstituteText(*field, vars, where);
  return f;
}

// A relative URI returns at once. For an absolute one the target is worked out without a proxy,
// and host and port are assigned only after that succeeded, so a refused URL leaves both as they
// were.
TCheckedConnection WhereItGoes(TCheckedConnection c) {
  if (!IsAbsoluteUrl(c.uri)) return c;
  try {
    const TRequestTarget t = MakeRequestTarget(c.uri, {c.host, c.port, "", 0, c.unix_socket}, "");
    c.host = t.host;
    c.port = t.port;
  } catch (const Exception&) {
    // A URL the exchange refuses: kept as the fields give it.
  }
  return c;
}

namespace {

// A field still holding {{name}}: its variable was not put in, for no environment in use
// defines it.
void CheckPutIn(std::string_view text, const char* required) {
  if (HasReferences(text))
    throw Exception(std::string(required) + ": \"" + std::string(text) +
                    "\" names a variable that no environment in use defines");
}

}  // namespace

// Stops at the first field that fails. With a unix socket, a blank host and port become localhost
// and 80; over TCP the same blanks are refused. Ports 0 and 65535 pass, 65536 does not.
TCheckedConnection CheckConnection(const TConnectionFields& fields) {
  TCheckedConnection c;
  c.host = std::string(Trim(fields.host));
  const bool unix_socket = !Trim(fields.unix_socket).empty();
  if (c.host.empty() && unix_socket) c.host = "localhost";
  if (c.host.empty()) throw Exception("Host name is required");
  CheckPutIn(c.host, "Host name is required");
  // Through a unix socket the port only names the server in the Host header.
  const std::string_view port_text = Trim(fields.port);
  // Comes before the conversion, which would report only that a port is required and hide the
  // undefined variable's name.
  CheckPutIn(port_text, "Port is required");
  auto port = port_text.empty() && unix_socket ? std::optional<int>(80) : TryStrToInt(port_text);
  if (!port || *port < 0 || *port > 65535) throw Exception("Port is required");
  c.port = *port;
  c.uri = std::string(Trim(fields.uri));
  c.unix_socket = std::string(Trim(fields.unix_socket));
  if (c.uri.empty()) throw Exception("End Point is required");
  return c;
}

// The check runs before the first setter, so a refused host, port or URI leaves the client
// untouched. The URI is not set on the client here; the caller takes it from the returned fields.
TCheckedConnection PrepareConnection(THttpClient& http, const TConnectionFields& fields) {
  TCheckedConnection c = CheckConnection(fields);
  http.SetHost(c.host);
  http.SetPort(c.port);
  http.SetUnixSocket(c.unix_socket);
  std::string proxy = std::string(Trim(fields.proxy_host));
  if (proxy.empty()) {
    http.ClearProxy();
  } else {
    http.SetProxyServer(proxy);
    http.SetProxyPort(StrToInt(Trim(fields.proxy_port)));
  }
  return c;
}

// The target is resolved with the client's present settings, so host, port, proxy and server user
// must be set before this is called.
std::string UnencryptedSignInWarning(const THttpClient& http, const std::string& uri) {
  if (http.ServerUser().empty()) return {};
  try {
    const TRequestTarget t = MakeRequestTarget(
        uri, {http.Host(), http.Port(), http.ProxyServer(), http.ProxyPort(), http.UnixSocket()},
        "");
    // Over TLS the password is encrypted; through a unix socket it never leaves the machine.
    if (t.tls || !t.unix_socket.empty()) return {};
    return "The password of user \"" + OneLineSafe(http.ServerUser()) + "\" goes to " +
           TrustKey(t.host, t.port) + " unencrypted: the address is " +
           (t.scgi ? "scgi, which has no encryption" : "http, not https");
  } catch (const Exception&) {
    return {};
  }
}

std::string CutShortText(const TWireRecord& wire) {
  // The two sizes are not compared here: a nonzero announced size alone counts as cut short, so
  // the record must carry one only for an incomplete reply.
  if (wire.announced_size == 0) return {};
  return "The reply was cut short: " + std::to_string(wire.reply_body_size) + " of " +
         std::to_string(wire.announced_size) + " bytes came";
}

std::string PostWhole(THttpClient& http, const std::string& uri, const std::string& request) {
  std::string body = http.Post(uri, request);
  if (const std::string cut = CutShortText(http.LastWire()); !cut.empty()) throw Exception(cut);
  return body;
}

std::string StatusNotice(const std::string& status_text) {
  return "TCP [" + status_text + "]";
}

std::string WorkBeginNotice(TWorkMode mode, std::int64_t count_max) {
  return std::string(mode == TWorkMode::wmRead ? "TCP Read start. [MAX "
                                               : "TCP Write start. [MAX ") +
         std::to_string(count_max) + " bytes]";
}

std::string WorkNotice(TWorkMode mode, std::int64_t count) {
  return std::string(mode == TWorkMode::wmRead ? "TCP Reading... " : "TCP Writing... ") +
         std::to_string(count) + " bytes";
}

std::string WorkEndNotice(TWorkMode mode) {
  return mode == TWorkMode::wmRead ? "TCP Read end." : "TCP Write end.";
}

std::string RedirectNotice(const std::string& dest, int num_redirect) {
  return "TCP HTTP Redirect to " + dest + ". [" + std::to_string(num_redirect) + " reqs.]";
}

void ConnectNotices(THttpClient& http, TNoticeSink show, TNoticeSink log) {
  // Captures both sinks by value, because the handlers stay in the client after this function has
  // returned.
  auto both = [show, log](const std::string& text) {
    show(text);
    log(text);
  };
  http.Events.OnStatus = [both](TStatus, const std::string& text) { both(StatusNotice(text)); };
  http.Events.OnWorkBegin = [both](TWorkMode mode, std::int64_t max) {
    both(WorkBeginNotice(mode, max));
  };
  http.Events.OnWork = [both](TWorkMode mode, std::int64_t count) {
    both(WorkNotice(mode, count));
  };
  http.Events.OnWorkEnd = [show](TWorkMode mode) { show(WorkEndNotice(mode)); };
  http.Events.OnRedirect = [both](const std::string& dest, int num) {
    both(RedirectNotice(dest, num));
  };
}

}  // namespace brevandt
