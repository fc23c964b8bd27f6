"""Reads XML-RPC texts with Python's own xmlrpc.client.loads and prints, for each file named
on the command line, one line of JSON: {"file": NAME, "value": CANONICAL} or
{"file": NAME, "error": MESSAGE}. The tests compare these with what the program reads.

Canonical form: every scalar tagged with its type ({"int": "42"} with the digits as text,
{"double": 3.25}, or "inf" and "nan" as text, {"boolean": true}, {"string": "..."}, {"nil": null},
{"dateTime.iso8601": "..."}, {"base64": "<canonical base64>"}); arrays as lists; structs as
{"struct": {...}}; a response as {"params": [...]}, a fault as
{"fault": {"faultCode": ..., "faultString": ...}}, a call as {"methodName": ..., "params": [...]}.
"""
import base64
import json
import math
import sys
import xmlrpc.client


def canon(v):
    if v is None:
        return {"nil": None}
    if isinstance(v, bool):
        return {"boolean": v}
    if isinstance(v, int):
        return {"int": str(v)}
    if isinstance(v, float):
        # JSON has no infinity or NaN: those are written as Python's text of them.
        return {"double": v if math.isfinite(v) else repr(v)}
    if isinstance(v, str):
        return {"string": v}
    if isinstance(v, xmlrpc.client.DateTime):
        return {"dateTime.iso8601": v.value}
    if isinstance(v, xmlrpc.client.Binary):
        return {"base64": base64.b64encode(v.data).decode("ascii")}
    if isinstance(v, (list, tuple)):
        return [canon(x) for x in v]
    if isinstance(v, dict):
        return {"struct": {k: canon(x) for k, x in v.items()}}
    raise TypeError("unexpected %r" % type(v))


def read(data):
    try:
        params, method = xmlrpc.client.loads(data)
    except xmlrpc.client.Fault as f:
        return {"fault": {"faultCode": canon(f.faultCode), "faultString": canon(f.faultString)}}
    if method is not None:
        return {"methodName": method, "params": canon(params)}
    return {"params": canon(params)}


for name in sys.argv[1:]:
    with open(name, "rb") as f:
        data = f.read()
    try:
        line = {"file": name, "value": read(data)}
    except Exception as e:  # every way Python fails is reported the same
        line = {"file": name, "error": "%s: %s" % (type(e).__name__, e)}
    print(json.dumps(line))
