"""What Python's xmlrpc.client gets from a server: each call of a JSON list, one line each.

    python3 mock_client.py URL CALLS.json [--unix-socket PATH] [--cafile FILE] [--timeout S]

CALLS.json is a list of [METHOD, [PARAMS...]]; the method "multicall" sends its params (a
list of [METHOD, [PARAMS...]]) as one system.multicall. Each line is "OK <result as JSON>" (or
"OK (N characters)" for a long one),
"FAULT <code> <string>" or "ERROR <exception class>: <message>". Dates and binary values are
written as {"dateTime.iso8601": ...} and {"base64": ...}, so that the lines of two servers
compare as text.
"""
import base64
import http.client
import json
import socket
import ssl
import sys
import xmlrpc.client


def plain(v):
    if isinstance(v, xmlrpc.client.DateTime):
        return {"dateTime.iso8601": v.value}
    if isinstance(v, xmlrpc.client.Binary):
        return {"base64": base64.b64encode(v.data).decode()}
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    return v


class UnixConnection(http.client.HTTPConnection):
    def __init__(self, path, timeout):
        super().__init__("localhost", timeout=timeout)
        self.path = path

    def connect(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(self.timeout)
        self.sock.connect(self.path)


class UnixTransport(xmlrpc.client.Transport):
    def __init__(self, path, timeout):
        super().__init__()
        self.unix_path = path
        self.timeout = timeout

    def make_connection(self, host):
        return UnixConnection(self.unix_path, self.timeout)


class TimeoutTransport(xmlrpc.client.Transport):
    def __init__(self, timeout):
        super().__init__()
        self.timeout = timeout

    def make_connection(self, host):
        conn = super().make_connection(host)
        conn.timeout = self.timeout
        return conn


class TimeoutSafeTransport(xmlrpc.client.SafeTransport):
    def __init__(self, timeout, context):
        super().__init__(context=context)
        self.timeout = timeout

    def make_connection(self, host):
        conn = super().make_connection(host)
        conn.timeout = self.timeout
        return conn


def main():
    args = sys.argv[1:]
    url, calls_file = args[0], args[1]
    opts = dict(zip(args[2::2], args[3::2]))
    timeout = float(opts.get("--timeout", "30"))
    if "--unix-socket" in opts:
        transport = UnixTransport(opts["--unix-socket"], timeout)
    elif url.startswith("https:"):
        transport = TimeoutSafeTransport(timeout, ssl.create_default_context(cafile=opts.get("--cafile")))
    else:
        transport = TimeoutTransport(timeout)
    proxy = xmlrpc.client.ServerProxy(url, transport=transport, allow_none=True, use_builtin_types=False)
    with open(calls_file) as f:
        calls = json.load(f)
    for method, params in calls:
        try:
            if method == "multicall":
                mc = xmlrpc.client.MultiCall(proxy)
                for m, p in params:
                    getattr(mc, m)(*p)
                out = []
                results = mc()
                for i in range(len(params)):
                    try:
                        out.append(plain(results[i]))
                    except xmlrpc.client.Fault as e:
                        out.append({"fault": [e.faultCode, e.faultString]})
                result = out
            else:
                result = plain(getattr(proxy, method)(*params))
            text = json.dumps(result, ensure_ascii=False)
            print("OK " + text if len(text) <= 10000 else "OK (%d characters)" % len(text))
        except xmlrpc.client.Fault as e:
            print("FAULT %s %s" % (e.faultCode, e.faultString))
        except Exception as e:
            print("ERROR %s: %s" % (type(e).__name__, str(e).splitlines()[0] if str(e) else ""))
        sys.stdout.flush()


main()
