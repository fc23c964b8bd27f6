"""A real XML-RPC server for end-to-end tests: Python's own SimpleXMLRPCServer with
introspection, on 127.0.0.1. Prints its port on the first line of standard output and
stops when standard input closes (the test that started it has ended) or after 10 minutes.

    python3 xmlrpc_peer.py [PORT]
"""
import os
import sys
import threading
import time
import xmlrpc.client
from xmlrpc.server import SimpleXMLRPCServer, SimpleXMLRPCRequestHandler


class Handler(SimpleXMLRPCRequestHandler):
    rpc_paths = ("/RPC2", "/")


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


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = SimpleXMLRPCServer(("127.0.0.1", port), requestHandler=Handler,
                                logRequests=False, allow_none=True)
    server.register_introspection_functions()
    server.register_multicall_functions()
    for f in (add, echo, fail, hello, records):
        server.register_function(f)
    print(server.server_address[1], flush=True)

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
