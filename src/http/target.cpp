#include "http/target.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include <asio/error.hpp>
#include <asio/ip/address_v6.hpp>

#include "http/socket_errors.h"
#include "util/errors.h"
#include "util/text.h"

namespace brevandt {

namespace {

[[noreturn]] void Fail(const std::string& message) {
  throw Exception(message);
}

std::string PathOf(std::string_view target) {
  return std::string(target.substr(0, target.find_first_of("?#")));
}

// The scheme of an absolute URL text, empty when the text is not one.
std::string_view SchemeOf(std::string_view url) {
  std::size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(url[0]))) return {};
  for (char c : url.substr(0, sep))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  return url.substr(0, sep);
}

// Removes "." and ".." segments (RFC 3986, section 5.2.4).
std::string RemoveDotSegments(std::string in) {
  std::string out;
  auto drop_last_segment = [&out] {
    std::size_t slash = out.rfind('/');
    out.erase(slash == std::string::npos ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.erase(0, 3);
      drop_last_segment();
    } else if (in == "/..") {
      in = "/";
      drop_last_segment();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = in.size();
      out.append(in, 0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// Resolves a relative URL text against the path of the previous request target.
std::string ResolveRelative(std::string_view text, const std::string& last_path) {
  std::string base = last_path.empty() ? "/" : last_path;
  std::size_t query = text.find('?');
  std::string_view rel_path = text.substr(0, query);
  std::string_view rest = query == std::string_view::npos ? "" : text.substr(query);
  if (rel_path.empty()) return base + std::string(rest);
  std::string dir = base.substr(0, base.rfind('/') + 1);
  return RemoveDotSegments(dir + std::string(rel_path)) + std::string(rest);
}

int ParsePort(std::string_view text) {
  if (text.empty() || text.size() > 5) return -1;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 65535 ? v : -1;
}

bool HostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Refuses a host that is neither a host name nor an IP address, before it can reach a
// request line, a Host header or a CONNECT line. `who` names the field it came from.
void CheckHost(const std::string& host, const char* who) {
  if (IsHostNameOrAddress(host)) return;
  Fail(std::string(who) + " \"" + OneLineSafe(host) +
       "\" is neither a host name nor an IP address");
}

// Refuses a request target holding a blank or a control character: it would end the
// request line early or start a header of its own.
void CheckRequestTarget(const std::string& target) {
  for (char c : target) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= ' ' || u == 0x7F)
      Fail("The URI \"" + OneLineSafe(target) +
           "\" holds a blank or a control character; write a blank as %20");
  }
}

}  // namespace

bool IsHostNameOrAddress(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  if (std::all_of(host.begin(), host.end(), HostNameChar)) return true;
  // An IPv6 address, with a zone ("fe80::1%eth0") or without.
  const std::size_t percent = host.find('%');
  const std::string_view zone =
      percent == std::string_view::npos ? std::string_view() : host.substr(percent + 1);
  if (percent != std::string_view::npos &&
      (zone.empty() || !std::all_of(zone.begin(), zone.end(), HostNameChar)))
    return false;
  std::error_code ec;
  asio::ip::make_address_v6(std::string(host.substr(0, percent)), ec);
  return !ec;
}

bool IsAbsoluteUrl(std::string_view text) {
  for (std::string_view scheme : {"http://", "https://", "scgi://"})
    if (text.size() >= scheme.size() && SameText(text.substr(0, scheme.size()), scheme))
      return true;
  return false;
}

bool UrlHasUserInfo(std::string_view url) {
  if (!IsAbsoluteUrl(url)) return false;
  const std::size_t start = url.find("//") + 2;
  const std::size_t end = url.find_first_of("/\\?#", start);
  return url.substr(start, end == std::string_view::npos ? end : end - start).find('@') !=
         std::string_view::npos;
}

std::string HostText(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

std::string HostHeaderValue(const TRequestTarget& target) {
  return target.port == (target.tls ? 443 : 80)
             ? HostText(target.host)
             : HostText(target.host) + ":" + std::to_string(target.port);
}

TRequestTarget MakeRequestTarget(std::string_view url, const TTargetSettings& settings,
                                 const std::string& last_path) {
  std::string text(url);
  std::replace(text.begin(), text.end(), '\\', '/');

  TRequestTarget t;
  t.host = settings.host;
  std::optional<int> url_port;
  bool url_names_host = false;
  if (text.starts_with("/")) {
    t.path_and_query = text;
  } else if (std::string_view scheme = SchemeOf(text); !scheme.empty()) {
    t.tls = SameText(scheme, "https");
    t.scgi = SameText(scheme, "scgi");
    if (!t.tls && !t.scgi && !SameText(scheme, "http"))
      Fail("Unsupported URL scheme: " + std::string(scheme));
    std::string_view rest = std::string_view(text).substr(scheme.size() + 3);
    std::size_t authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view path =
        authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
      authority.remove_prefix(at + 1);  // the user part is not used
    std::string_view url_host = authority;
    std::string_view port_text;
    bool has_port = false;
    if (authority.starts_with("[")) {
      std::size_t close = authority.find(']');
      url_host = authority.substr(1, close == std::string_view::npos ? authority.npos : close - 1);
      if (close != std::string_view::npos && close + 1 < authority.size() &&
          authority[close + 1] == ':') {
        has_port = true;
        port_text = authority.substr(close + 2);
      }
    } else if (std::size_t colon = authority.find(':');
               colon != std::string_view::npos &&
               authority.find(':', colon + 1) == authority.npos) {
      url_host = authority.substr(0, colon);
      has_port = true;
      port_text = authority.substr(colon + 1);
    }
    if (has_port && !port_text.empty()) {
      int p = ParsePort(port_text);
      if (p < 0) {
        // "http://user:password/with/slash@host/": what looks like a port may be part of a
        // password, and is not shown.
        if (rest.find('@') != std::string_view::npos) Fail("Invalid port in URL");
        Fail("Invalid port in URL: " + OneLineSafe(port_text));
      }
      url_port = p;
    }
    if (!url_host.empty()) {
      t.host = std::string(url_host);
      url_names_host = true;
    }
    path = path.substr(0, path.find('#'));
    t.path_and_query.assign(path.data(), path.size());
    if (path.empty() || path.front() != '/') t.path_and_query.insert(0, 1, '/');
  } else {
    t.path_and_query = ResolveRelative(text, last_path);
  }

  const int port = settings.port;
  const bool unix_socket = !settings.unix_socket.empty();
  if (url_port) {
    t.port = *url_port;
  } else if (t.scgi) {
    if (port < 0 || port > 65535) Fail("Invalid port: " + std::to_string(port));
    if (port == 0 && !unix_socket)
      Fail("An scgi:// address needs a port: SCGI has none of its own");
    t.port = port;
  } else if (port == 0 || port == 80 || port == 443) {
    t.port = t.tls ? 443 : 80;
  } else if (port < 0 || port > 65535) {
    Fail("Invalid port: " + std::to_string(port));
  } else {
    t.port = port;
  }
  t.path = PathOf(t.path_and_query);

  // A unix socket is the way to the server: no proxy stands between.
  const bool proxy = !settings.proxy_server.empty() && !unix_socket;
  if (proxy && (settings.proxy_port < 1 || settings.proxy_port > 65535))
    Fail("Invalid proxy port: " + std::to_string(settings.proxy_port));
  t.via_proxy = proxy && !t.tls && !t.scgi;
  t.tunnel = proxy && (t.tls || t.scgi);
  t.unix_socket = settings.unix_socket;
  if (unix_socket && t.host.empty()) t.host = "localhost";
  if (t.tunnel) {
    t.request_target = t.path_and_query;
    t.connect_host = settings.proxy_server;
    t.connect_port = settings.proxy_port;
  } else if (t.via_proxy) {
    t.request_target =
        "http://" + HostText(t.host) + ":" + std::to_string(t.port) + t.path_and_query;
    t.connect_host = settings.proxy_server;
    t.connect_port = settings.proxy_port;
  } else {
    t.request_target = t.path_and_query;
    t.connect_host = t.host;
    t.connect_port = t.port;
  }
  if (t.host.empty()) Fail(SocketErrorMessage(asio::error::host_not_found));
  CheckHost(t.host, url_names_host ? "The URL's host" : "The host");
  if (proxy) CheckHost(settings.proxy_server, "The proxy host");
  CheckRequestTarget(t.path_and_query);
  return t;
}

}  // namespace brevandt
