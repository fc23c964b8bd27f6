/*
 * Turns a request into text that sends it from elsewhere: a shell command piping printf into curl,
 * or a self-contained Python script. CurlCommand and PythonScript both begin with Resolve, which
 * checks the fields and works out the target, the address and the extra headers. The pieces are
 * then quoted for the language they land in, by ShellQuote (with PrintfEscaped for the body) or by
 * PyStr. The sign-in passwords are left for curl or the script to ask for. No state is shared
 * between calls.
 */
#include "exchange/copy_as.h"

#include <cstdio>
#include <utility>

#include "http/request_headers.h"
#include "http/scgi.h"
#include "http/target.h"
#include "util/errors.h"
#include "util/intconv.h"
#include "util/text.h"

namespace brevandt {

namespace {

using THeaders = std::vector<std::pair<std::string, std::string>>;

// What the fields name, checked as an exchange checks them.
struct TResolved {
  TRequestTarget target;
  std::string url;  // scheme, host, port unless the scheme's own, path and query
  std::string proxy_host;
  // Stays 0 when no proxy host is given.
  int proxy_port = 0;
  THeaders extra_headers;
};

TResolved Resolve(const TCopyRequest& r) {
  const TCheckedConnection c = CheckConnection(r.connection);
  TResolved x;
  x.proxy_host = std::string(Trim(r.connection.proxy_host));
  // The port is parsed only when there is a proxy host, so text left in the port field does not
  // matter without one.
  if (!x.proxy_host.empty()) x.proxy_port = StrToInt(Trim(r.connection.proxy_port));
  x.target =
      MakeRequestTarget(c.uri, {c.host, c.port, x.proxy_host, x.proxy_port, c.unix_socket}, "");
  // The sign-in is checked as it would be sent (a user name with ":" or a control
  // character cannot be); the password is not looked at.
  if (!r.server_user.empty()) BasicAuthorization({r.server_user, ""});
  if (!r.proxy_user.empty()) BasicAuthorization({r.proxy_user, ""});
  x.extra_headers = CheckExtraHeaders(r.extra_headers);
  const TRequestTarget& t = x.target;
  const char* scheme = t.scgi ? "scgi" : t.tls ? "https" : "http";
  // The port is dropped only where the scheme implies it: http with 80, https with 443. https on
  // port 80 keeps ":80", and an scgi address shows its port whatever it is.
  const bool own_port = (!t.tls && !t.scgi && t.port == 80) || (t.tls && t.port == 443);
  x.url = std::string(scheme) + "://" + HostText(t.host);
  if (!own_port) x.url.append(":").append(std::to_string(t.port));
  x.url += t.path_and_query;
  return x;
}

// Characters written as escapes rather than as themselves: controls (C0, DEL, C1), which a
// terminal may obey, and the marks that reorder or split what an editor shows.
bool Hidden(char32_t c) {
  // U+2028 and U+2029 break lines; U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069
  // steer text direction; U+FEFF is the byte order mark. PyStr writes these with four hex digits,
  // so a character above U+FFFF added here would need another escape there.
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string Octal(unsigned char byte) {
  char buf[8];
  // Always three digits after the "\0", so that a digit following in the text is not taken into
  // the escape: byte 1 and then "7" becomes "\00017", which %b reads back as the same two bytes.
  std::snprintf(buf, sizeof buf, "\\0%03o", byte);
  return buf;
}

// One piece of the body as printf's %b reads it back: backslashes doubled, line ends and tabs
// as \r \n \t, other hidden characters and bytes that are not UTF-8 as octal escapes, so that
// the command holds no control character however it is copied or pasted.
std::string PrintfEscaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    char32_t code_point = 0;
    const std::size_t n = Utf8CharLength(text, i, code_point);
    // The named escapes are tested before Hidden, which also matches CR, LF and tab and would turn
    // them into octal.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (n == 0) {
      out += Octal(static_cast<unsigned char>(c));
    } else if (Hidden(code_point)) {
      // Each byte of the character gets its own escape, as %b works on bytes: U+200E is E2 80 8E
      // and becomes "\0342\0200\0216".
      for (std::size_t k = 0; k < n; ++k) out += Octal(static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text, i, n);
    }
    // A byte that starts no valid character is stepped over alone, so the loop moves on and
    // decoding resumes at the next byte.
    i += n == 0 ? 1 : n;
  }
  return out;
}

// The body cut after each line feed.
std::vector<std::string_view> Pieces(std::string_view body) {
  // "a\nb" gives "a\n" and "b"; a body ending in a line feed gets no empty piece after it, and an
  // empty body gives none. Joined, the pieces are the body again. They are views into it, so the
  // body must outlive them.
  std::vector<std::string_view> pieces;
  while (!body.empty()) {
    const std::size_t lf = body.find('\n');
    const std::size_t n = lf == std::string_view::npos ? body.size() : lf + 1;
    pieces.push_back(body.substr(0, n));
    body.remove_prefix(n);
  }
  return pieces;
}

// A Python string literal of the UTF-8 text, in single quotes. Hidden characters are
// escapes; a byte that is not UTF-8 becomes the lone surrogate "surrogateescape" turns back
// into that byte.
std::string PyStr(std::string_view text) {
  std::string out = "'";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    char32_t code_point = 0;
    const std::size_t n = Utf8CharLength(text, i, code_point);
    char buf[16];
    if (c == '\\' || c == '\'') {
      out += '\\';
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (n == 0) {
      std::snprintf(buf, sizeof buf, "\\udc%02x", static_cast<unsigned char>(c));
      out += buf;
    } else if (Hidden(code_point)) {
      std::snprintf(buf, sizeof buf, code_point < 0x100 ? "\\x%02x" : "\\u%04x",
                    static_cast<unsigned>(code_point));
      out += buf;
    } else {
      out.append(text, i, n);
    }
    i += n == 0 ? 1 : n;
  }
  return out + "'";
}

// The SCGI variables of ScgiRequestHead's netstring, in order.
THeaders ScgiVariables(const std::string& netstring) {
  THeaders variables;
  // The first colon ends the length; later ones belong to values such as a host with its port.
  const std::size_t colon = netstring.find(':');
  std::string_view rest = std::string_view(netstring).substr(colon + 1);
  rest.remove_suffix(1);  // the closing ","
  while (!rest.empty()) {
    // The loop relies on each name and each value ending in a NUL. In "4:A\0B\0,", name_end is 1
    // and value_end 3, which yields "A" with "B" and consumes all four bytes. An empty value is
    // two NULs in a row and works the same way.
    const std::size_t name_end = rest.find('\0');
    const std::size_t value_end = rest.find('\0', name_end + 1);
    variables.emplace_back(std::string(rest.substr(0, name_end)),
                           std::string(rest.substr(name_end + 1, value_end - name_end - 1)));
    rest.remove_prefix(value_end + 1);
  }
  return variables;
}

}  // namespace

// Within single quotes a POSIX shell treats nothing as special but the closing quote. A quote in
// the text therefore closes the string, adds an escaped quote and opens it again: it's becomes
// 'it'\''s'. Empty text gives '', which still counts as an argument.
std::string ShellQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The body travels through the pipe and curl reads it from standard input, so the command line
// holds only the address and options. Options are collected in `args` first and laid out one a
// line at the end.
std::string CurlCommand(const TCopyRequest& r) {
  const TResolved x = Resolve(r);
  const TRequestTarget& t = x.target;
  if (t.scgi) throw Exception("curl cannot speak SCGI; use Copy as Python");

  // printf repeats its format for every argument: one argument a line of the body.
  std::string out = "printf '%b'";
  const std::vector<std::string_view> pieces = Pieces(r.body);
  if (pieces.empty()) out += " ''";
  // Two layers of quoting, undone in reverse: the shell strips ShellQuote's, then printf's %b
  // undoes PrintfEscaped's. The body "a\nb" becomes the arguments 'a\n' and 'b' on lines of their
  // own.
  for (std::string_view piece : pieces) out += " \\\n  " + ShellQuote(PrintfEscaped(piece));
  out += " |\n";

  std::vector<std::string> args;
  // Brackets and braces in an address are curl's own patterns unless globbing is off.
  if (x.url.find_first_of("[]{}") != std::string::npos) args.push_back("-g");
  args.push_back(ShellQuote(x.url));
  if (!t.unix_socket.empty()) args.push_back("--unix-socket " + ShellQuote(t.unix_socket));
  if (t.via_proxy || t.tunnel) {
    args.push_back("-x " + ShellQuote("http://" + HostText(x.proxy_host) + ":" +
                                      std::to_string(x.proxy_port)));
    if (!r.proxy_user.empty()) args.push_back("-U " + ShellQuote(r.proxy_user));
  }
  // A user name alone: curl asks for the password.
  if (!r.server_user.empty()) args.push_back("-u " + ShellQuote(r.server_user));
  if (t.tls) {
    if (!r.verify) args.push_back("-k");
    if (!r.ca_file.empty()) args.push_back("--cacert " + ShellQuote(r.ca_file));
    if (!r.client_cert.empty()) args.push_back("--cert " + ShellQuote(r.client_cert));
    if (!r.client_key.empty()) args.push_back("--key " + ShellQuote(r.client_key));
  }
  if (r.ask_compressed) args.push_back("--compressed");
  // Given explicitly because curl labels --data-binary as form data otherwise.
  args.push_back("-H " + ShellQuote("Content-Type: text/xml"));
  for (const auto& [name, value] : x.extra_headers)
    args.push_back("-H " + ShellQuote(name + ": " + value));
  // Makes the request a POST with the body from standard input. Plain -d would strip the line ends
  // when reading it.
  args.push_back("--data-binary @-");

  // No progress meter when the reply is piped on, but errors still said.
  out += "curl -sS";
  // The first argument stays on curl's own line; each later one follows a backslash and a line
  // break.
  for (std::size_t i = 0; i < args.size(); ++i) out += (i == 0 ? " " : " \\\n  ") + args[i];
  return out + "\n";
}

// The script is put together from top to bottom in the order Python runs it: imports, constants,
// password prompts, the socket functions, post(), then the call. Optional parts are written only
// when the request needs them, so the conditions on an import and on the code using it must stay
// in step.
std::string PythonScript(const TCopyRequest& r) {
  const TResolved x = Resolve(r);
  const TRequestTarget& t = x.target;
  const bool sign_in = !r.server_user.empty();
  // A proxy user name counts only when the connection goes through a proxy; otherwise the script
  // would ask for a password it has no use for.
  const bool proxy_sign_in = !r.proxy_user.empty() && (t.via_proxy || t.tunnel);
  const bool utf8 = IsUtf8(r.body);

  std::string s = "#!/usr/bin/env python3\n";
  // The address stands in a Python comment here, so it has to stay on one line.
  s += "# Brevandt XML-RPC Client's request to " + OneLineSafe(x.url) +
       ", sent byte for byte;\n"
       "# prints the values of the reply. Passwords are asked for, never stored here.\n";
  if (sign_in || proxy_sign_in) s += "import base64\nimport getpass\n";
  if (!t.scgi) s += "import http.client\n";
  s += "import pprint\nimport socket\n";
  if (t.tls) s += "import ssl\n";
  s += "import sys\nimport xmlrpc.client\n\n";

  s += "URL = " + PyStr(x.url) + "\n";
  // An empty body needs its own form: empty parentheses are a tuple in Python, which has no
  // encode().
  if (r.body.empty()) {
    s += "REQUEST = b''\n";
  } else {
    s += "REQUEST = (\n";
    // Python joins neighbouring literals within the parentheses, so the pieces form one string
    // again.
    for (std::string_view piece : Pieces(r.body)) s += "    " + PyStr(piece) + "\n";
    s += utf8 ? ").encode('utf-8')\n" : ").encode('utf-8', 'surrogateescape')\n";
  }
  // For SCGI the extra headers go among the variables in post() instead.
  if (!t.scgi) {
    s += "EXTRA_HEADERS = [\n";
    for (const auto& [name, value] : x.extra_headers)
      s += "    (" + PyStr(name) + ", " + PyStr(value) + "),\n";
    s += "]\n";
  }
  s += "\n\n";

  if (sign_in || proxy_sign_in) {
    s += "def basic(user, where):\n"
         "    password = getpass.getpass('Password of %s for %s: ' % (user, where))\n"
         "    credentials = (user + ':' + password).encode('utf-8')\n"
         "    return 'Basic ' + base64.b64encode(credentials).decode('ascii')\n\n\n";
    // These calls run while the script loads, so the passwords are asked for before a connection
    // is opened and its timeout starts.
    if (sign_in) s += "AUTHORIZATION = basic(" + PyStr(r.server_user) + ", URL)\n";
    if (proxy_sign_in)
      s += "PROXY_AUTHORIZATION = basic(" + PyStr(r.proxy_user) + ", " +
           PyStr("the proxy " + HostText(x.proxy_host) + ":" + std::to_string(x.proxy_port)) +
           ")\n";
    s += "\n\n";
  }

  const std::string authority = HostText(t.host) + ":" + std::to_string(t.port);
  if (t.tunnel) {
    s += "def open_tunnel(sock):\n";
    s += "    lines = [" + PyStr("CONNECT " + authority + " HTTP/1.0") + ", " +
         PyStr("Host: " + authority) + "]\n";
    if (proxy_sign_in) s += "    lines.append('Proxy-Authorization: ' + PROXY_AUTHORIZATION)\n";
    // The answer is read up to its empty line and only status 200 is accepted. "HTTP/1.0 200 OK"
    // splits into three words and the slice [1:2] gives [b'200']; a status line of one word gives
    // an empty list, which is refused as well instead of raising IndexError.
    s += "    sock.sendall(('\\r\\n'.join(lines) + '\\r\\n\\r\\n').encode('utf-8'))\n"
         "    answer = b''\n"
         "    while not answer.endswith(b'\\r\\n\\r\\n'):\n"
         "        data = sock.recv(1)  # a byte at a time: what follows is the server's\n"
         "        if not data:\n"
         "            raise OSError('the proxy closed the connection')\n"
         "        answer += data\n"
         "    status = answer.split(b'\\r\\n', 1)[0]\n"
         "    if status.split()[1:2] != [b'200']:\n"
         "        raise OSError('the proxy refused the tunnel: ' + status.decode('latin-1'))\n\n\n";
  }

  s += "def open_socket():\n";
  // A unix socket takes precedence: the script then uses neither the host and port to connect nor
  // open_tunnel.
  if (!t.unix_socket.empty()) {
    s += "    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)\n"
         "    sock.settimeout(60)\n"
         "    sock.connect(" +
         PyStr(t.unix_socket) + ")\n";
  } else {
    s += "    sock = socket.create_connection((" + PyStr(t.connect_host) + ", " +
         std::to_string(t.connect_port) + "), timeout=60)\n";
    // The tunnel must stand before the TLS wrapping below, since the handshake is with the server
    // behind the proxy.
    if (t.tunnel) s += "    open_tunnel(sock)\n";
  }
  if (t.tls) {
    s += "    context = ssl.create_default_context()\n";
    if (!r.ca_file.empty()) s += "    context.load_verify_locations(" + PyStr(r.ca_file) + ")\n";
    // The key is passed only along with a certificate. Without a separate key, load_cert_chain
    // looks for it in the certificate file.
    if (!r.client_cert.empty())
      s += "    context.load_cert_chain(" + PyStr(r.client_cert) +
           (r.client_key.empty() ? "" : ", " + PyStr(r.client_key)) + ")\n";
    // The order matters: Python refuses CERT_NONE while check_hostname is still on.
    if (!r.verify)
      s += "    context.check_hostname = False\n"
           "    context.verify_mode = ssl.CERT_NONE\n";
    // Names the server itself, even when the socket leads to a proxy, because the certificate is
    // checked against this name.
    s += "    return context.wrap_socket(sock, server_hostname=" + PyStr(t.host) + ")\n\n\n";
  } else {
    s += "    return sock\n\n\n";
  }

  if (t.scgi) {
    // The variables as the window writes them; the sign-in goes where it would.
    TScgiRequest scgi;
    scgi.request_uri = t.request_target;
    scgi.server_name = t.host;
    scgi.server_port = t.port;
    scgi.content_length = r.body.size();
    scgi.content_type = "text/xml";
    scgi.headers.emplace_back("Host", HostHeaderValue(t));
    for (const auto& header : x.extra_headers) scgi.headers.push_back(header);
    const THeaders variables = ScgiVariables(ScgiRequestHead(scgi));
    // Counts on ScgiRequestHead writing one variable for each header, with the extra ones last.
    // With 8 variables and 2 extra headers, `own` is 6: entries 0 to 5 go into the list, then the
    // sign-in if there is one, then entries 6 and 7.
    const std::size_t own = variables.size() - x.extra_headers.size();
    s += "def post(body):\n    variables = [\n";
    for (std::size_t i = 0; i < own; ++i)
      s += "        (" + PyStr(variables[i].first) + ", " + PyStr(variables[i].second) + "),\n";
    s += "    ]\n";
    if (sign_in) s += "    variables.append(('HTTP_AUTHORIZATION', AUTHORIZATION))\n";
    for (std::size_t i = own; i < variables.size(); ++i)
      s += "    variables.append((" + PyStr(variables[i].first) + ", " +
           PyStr(variables[i].second) + "))\n";
    // The length is taken after encoding, as the netstring counts bytes, not characters. The reply
    // has no length to go by, so it is read until the server closes. CR LF line ends are tried
    // before bare LF, the loop's else raises when neither ends the headers, and a reply without
    // "Status:" counts as 200.
    s += "    head = b''.join(name.encode('utf-8') + b'\\0' + value.encode('utf-8') + b'\\0'\n"
         "                    for name, value in variables)\n"
         "    with open_socket() as sock:\n"
         "        sock.sendall(str(len(head)).encode('ascii') + b':' + head + b',' + body)\n"
         "        reply = b''\n"
         "        while True:\n"
         "            data = sock.recv(65536)\n"
         "            if not data:\n"
         "                break\n"
         "            reply += data\n"
         "    # CGI output: header lines, the status in \"Status:\", an empty line, the body.\n"
         "    for end in (b'\\r\\n\\r\\n', b'\\n\\n'):\n"
         "        if end in reply:\n"
         "            head, reply = reply.split(end, 1)\n"
         "            break\n"
         "    else:\n"
         "        raise xmlrpc.client.ProtocolError(URL, 0, 'no end of the CGI headers', {})\n"
         "    status, reason = 200, 'OK'\n"
         "    for line in head.decode('latin-1').splitlines():\n"
         "        name, _, value = line.partition(':')\n"
         "        if name.strip().lower() == 'status':\n"
         "            code, _, reason = value.strip().partition(' ')\n"
         "            status = int(code)\n"
         "    if status != 200:\n"
         "        raise xmlrpc.client.ProtocolError(URL, status, reason, {})\n"
         "    return reply\n\n\n";
  } else {
    // Overriding connect() lets http.client speak over whatever open_socket returns: a unix
    // socket, a tunnel or TLS. The skip_ arguments keep it from adding its own Host and
    // Accept-Encoding, so the Host written here is not doubled.
    s += "class Connection(http.client.HTTPConnection):\n"
         "    def connect(self):\n"
         "        self.sock = open_socket()\n\n\n"
         "def post(body):\n"
         "    connection = Connection(" +
         PyStr(HostText(t.host)) +
         ", timeout=60)\n"
         "    connection.putrequest('POST', " +
         PyStr(t.request_target) +
         ", skip_host=True, skip_accept_encoding=True)\n"
         "    connection.putheader('Host', " +
         PyStr(HostHeaderValue(t)) +
         ")\n"
         "    connection.putheader('Content-Type', 'text/xml')\n"
         "    connection.putheader('Content-Length', str(len(body)))\n";
    if (sign_in) s += "    connection.putheader('Authorization', AUTHORIZATION)\n";
    // Through a tunnel the proxy's sign-in has already gone out with CONNECT; repeated here it
    // would reach the server.
    if (proxy_sign_in && !t.tunnel)
      s += "    connection.putheader('Proxy-Authorization', PROXY_AUTHORIZATION)\n";
    // Values are encoded first because putheader would encode a str as Latin-1 and fail on
    // characters outside it.
    s += "    for name, value in EXTRA_HEADERS:\n"
         "        connection.putheader(name, value.encode('utf-8'))\n"
         "    connection.endheaders(body)\n"
         "    response = connection.getresponse()\n"
         "    reply = response.read()\n"
         "    connection.close()\n"
         "    if response.status != 200:\n"
         "        raise xmlrpc.client.ProtocolError(URL, response.status, response.reason,\n"
         "                                          dict(response.getheaders()))\n"
         "    return reply\n\n\n";
  }

  // loads() raises Fault for a fault reply, which becomes an exit message; other errors, such as
  // ProtocolError from post(), end the script with a traceback. With use_builtin_types, dates
  // arrive as datetime and base64 as bytes.
  s += "try:\n"
       "    values, _ = xmlrpc.client.loads(post(REQUEST), use_builtin_types=True)\n"
       "except xmlrpc.client.Fault as fault:\n"
       "    sys.exit('Fault %s: %s' % (fault.faultCode, fault.faultString))\n"
       "for value in values:\n"
       "    pprint.pprint(value)\n";
  return s;
}

}  // namespace brevandt
