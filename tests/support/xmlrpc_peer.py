"""A real XML-RPC server for end-to-end tests: Python's own SimpleXMLRPCServer with
introspection, on 127.0.0.1. Prints its port on the first line of standard output and
stops when standard input closes (the test that started it has ended) or after 10 minutes.

    python3 xmlrpc_peer.py [PORT] [--tls CERT KEY] [--client-ca FILE] [--auth USER:PASSWORD]
                           [--gzip] [--cut] [--unix-socket PATH] [--scgi] [--record FILE]

--tls serves over TLS (Python's ssl module) with that certificate and key; --client-ca
asks for a client certificate issued by FILE's authority. --auth answers 401 unless the
request signs in with HTTP Basic as USER:PASSWORD. --gzip compresses every reply whose
request accepts gzip (the server's own encode_threshold set to 0). --cut answers every call
with a header announcing 1000 bytes, sends ten and closes without a TLS close.
--unix-socket listens on a unix-domain socket at PATH instead (and prints PATH); --scgi
speaks SCGI instead of HTTP (the same functions, Python's own dispatcher behind a small
SCGI framing), answering with a CGI "Status:" header. --record appends one JSON line to FILE for each
request that arrives over HTTP, before it is answered: {"authorization": ..., "cookie": ...,
"body": ...} (null for a header not sent).
"""
import argparse
import base64
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCDispatcher, SimpleXMLRPCRequestHandler, SimpleXMLRPCServer


RECORD_LOCK = threading.Lock()


class Handler(SimpleXMLRPCRequestHandler):
    rpc_paths = ("/RPC2", "/")
    auth = None
    cut = False
    record = None

    def decode_request_content(self, data):
        data = super().decode_request_content(data)
        if self.record is not None and data is not None:
            line = json.dumps({"authorization": self.headers.get("Authorization"),
                               "cookie": self.headers.get("Cookie"),
                               "body": data.decode("utf-8", "replace")})
            with RECORD_LOCK, open(self.record, "a", encoding="utf-8") as f:
                f.write(line + "\n")
        return data

    def do_POST(self):
        if self.cut:
            self.send_response(200)
            self.send_header("Content-Type", "text/xml")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"<methodRes")
            self.wfile.flush()
            self.close_connection = True
            return
        if self.auth is not None:
            expected = "Basic " + base64.b64encode(self.auth.encode()).decode()
            if self.headers.get("Authorization") != expected:
                # A small body is read first, as servers do before they close, so that the
                # close is not a reset; a large one is left unread (a refused upload).
                length = int(self.headers.get("Content-Length", "0"))
                if length <= 65536:
                    self.rfile.read(length)
                self.send_response(401, "Unauthorized")
                self.send_header("WWW-Authenticate", 'Basic realm="peer"')
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        super().do_POST()


class UnixHandler(Handler):
    disable_nagle_algorithm = False  # no TCP here

    def address_string(self):
        return "unix"


class UnixServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer,
                 SimpleXMLRPCDispatcher):
    daemon_threads = True
    logRequests = False

    def __init__(self, path, handler):
        SimpleXMLRPCDispatcher.__init__(self, allow_none=True)
        socketserver.UnixStreamServer.__init__(self, path, handler)


class ScgiHandler(socketserver.StreamRequestHandler):
    """One SCGI request: a netstring of CGI variables, then the body."""
    auth = None

    def handle(self):
        size = b""
        while True:
            c = self.rfile.read(1)
            if not c or len(size) > 10:
                return
            if c == b":":
                break
            size += c
        head = self.rfile.read(int(size))
        if self.rfile.read(1) != b",":
            return
        fields = head.split(b"\0")
        variables = dict(zip(fields[0:-1:2], fields[1::2]))
        body = self.rfile.read(int(variables[b"CONTENT_LENGTH"]))
        if self.auth is not None:
            expected = "Basic " + base64.b64encode(self.auth.encode()).decode()
            if variables.get(b"HTTP_AUTHORIZATION", b"").decode() != expected:
                self.wfile.write(b"Status: 401 Unauthorized\r\nContent-Length: 0\r\n\r\n")
                return
        response = self.server.dispatcher._marshaled_dispatch(body)
        self.wfile.write(b"Status: 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n"
                         % len(response) + response)


class ScgiTcpServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class ScgiUnixServer(socketserver.ThreadingMixIn, socketserver.UnixStreamServer):
    daemon_threads = True


def add(a, b):
    """Add two integers.
    Returns their sum."""
    return a + b


def echo(value):
    """Return the value unchanged."""
    return value


def fail():
    """Always answer with a fault."""
    raise xmlrpc.client.Fault(4, "Too many parameters")


def hello():
    """Return a greeting in several scripts."""
    return "Grüße, 東京 😀"


def records(n):
    """Return n records."""
    return [{"id": i, "name": "Record %d" % i} for i in range(n)]


SESSIONS = {}


def login(user, password):
    """Sign in; the session token serves two calls, then it expires."""
    if password != "pw":
        raise xmlrpc.client.Fault(403, "wrong password")
    token = "t%d" % (len(SESSIONS) + 1)
    SESSIONS[token] = 2
    return token


def whoami(token):
    """The user of a session; a fault 401 once the session has expired."""
    left = SESSIONS.get(token, 0)
    if left <= 0:
        raise xmlrpc.client.Fault(401, "session expired")
    SESSIONS[token] = left - 1
    return "ann"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", nargs="?", type=int, default=0)
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--client-ca")
    parser.add_argument("--auth")
    parser.add_argument("--gzip", action="store_true")
    parser.add_argument("--cut", action="store_true")
    parser.add_argument("--unix-socket")
    parser.add_argument("--scgi", action="store_true")
    parser.add_argument("--record")
    args = parser.parse_args()
    Handler.auth = args.auth
    Handler.record = args.record
    Handler.cut = args.cut
    ScgiHandler.auth = args.auth
    if args.gzip:
        Handler.encode_threshold = 0
    dispatcher = None
    if args.scgi:
        dispatcher = SimpleXMLRPCDispatcher(allow_none=True)
        if args.unix_socket:
            server = ScgiUnixServer(args.unix_socket, ScgiHandler)
        else:
            server = ScgiTcpServer(("127.0.0.1", args.port), ScgiHandler)
        server.dispatcher = dispatcher
    elif args.unix_socket:
        server = UnixServer(args.unix_socket, UnixHandler)
    else:
        server = SimpleXMLRPCServer(("127.0.0.1", args.port), requestHandler=Handler,
                                    logRequests=False, allow_none=True)
    functions = dispatcher or server
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.load_cert_chain(args.tls[0], args.tls[1])
        if args.client_ca:
            context.verify_mode = ssl.CERT_REQUIRED
            context.load_verify_locations(args.client_ca)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    functions.register_introspection_functions()
    functions.register_multicall_functions()
    for f in (add, echo, fail, hello, records, login, whoami):
        functions.register_function(f)
    print(args.unix_socket or server.server_address[1], flush=True)

    def watch_stdin():
        sys.stdin.read()
        os._exit(0)

    def deadline():
        time.sleep(600)
        os._exit(0)

    threading.Thread(target=watch_stdin, daemon=True).start()
    threading.Thread(target=deadline, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
