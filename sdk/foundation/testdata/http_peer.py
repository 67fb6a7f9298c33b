#!/usr/bin/env python3
"""Loopback HTTP/1.1 peer of the network tests, and the source of their multipart bodies.

  http_peer.py serve [CERT KEY]  serves on 127.0.0.1 at a free port, over TLS with the PEM
                                 certificate and key when given; prints the port on the first
                                 line; ends when its standard input closes
  http_peer.py multipart KIND    prints a multipart body written by Python's email package:
                                 the Content-Type value on the first line, then the body

Paths served:
  /echo             JSON of the request: method, path, raw header lines, Base64 body,
                    connection number
  /status/N         answers status N with a short text/html body
  /multipart/KIND   the multipart body KIND
  /date             a fixed Date header
  /slow/MS          answers after MS milliseconds
  /connections      JSON {"count": accepted TCP connections so far}
  /hits/PATH        JSON {"count": requests so far for /PATH} (query included, /hits/ not counted)
  /large/N          N bytes of pattern(N, 0) as application/octet-stream
  /gate/NAME        2000 bytes of pattern(2000, 0); after the first 1000 it waits (at most 10 s)
                    until /open/NAME is asked
  /open/NAME        lets /gate/NAME go on
  /redirect/N       a 302 to /redirect/N-1; /redirect/0 answers "landed"
  /redirect-to/URL  a 302 to the percent-encoded URL
  /unannounced/N    N bytes of pattern without a Content-Length (the body ends when the
                    connection closes), written in pieces as a stream would be
  /stall/MS         headers announcing 1000 bytes, 10 of them, then nothing for MS milliseconds
                    (at most 30 s) before the rest
  /canonical-json   POST: the body re-written as json.dumps(sort_keys=True, separators=(",", ":"))
  /file/PATH        the file at the absolute, percent-encoded PATH as application/octet-stream
  /cut-file/PATH    the same file announced whole, but the connection closes after half of it

A cloud recognition server, answering by script:
  /cloudrecognition/targetCollection/ID/ACTION and /v4/g/GROUP/i/ID/ACTION, ACTION being
                    "initialization" or "recognition": answered with the next answer of that
                    action's script (the last one repeats); every request is recorded
  /cloud/script     POST: JSON {"initialization": [answer, ...], "recognition": [answer, ...]}
                    replaces the script and forgets the recorded requests. An answer is
                    {"status": N, "content_type": T, "body": TEXT}, or {"status": N, "parts":
                    [{"name": NAME, "json": TEXT}, {"name": NAME, "base64": BYTES} or {"name":
                    NAME, "file": PATH}, ...]} for a
                    multipart body written by the email package (bare line feeds; JSON parts as
                    text, binary parts as Base64 with a Content-Length), or {"close": true} to
                    close the connection without an answer; "delay_ms" waits before answering,
                    and "gate": NAME then waits (at most 10 s) until /open/NAME is asked.
                    "fill": [MARK, N] puts N "x" in place of MARK in a plain body, "repeat": N
                    sends a plain body N times over; "drip_ms": M announces the
                    body's length, then sends it one byte every M milliseconds (at most 60 s).
                    Without a script: initialization 200 "{}", recognition 204.
  /cloud/requests   JSON list of the recorded requests: method, path, headers ([name, value]
                    pairs), body_length, sdk_version_canonical (the "X-SDK-VERSION" value
                    re-written as /canonical-json does, or null) and jpeg (the body as PIL reads
                    it: format, width, height, mode; or null without a body)
"""
import base64
import io
import json
import ssl
import os
import sys
import threading
import time
import urllib.parse
from functools import lru_cache
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


@lru_cache(maxsize=16)
def pattern(length, seed):
    """Bytes the C++ tests can compute too: (i * 31 + seed) mod 256."""
    return bytes((i * 31 + seed) % 256 for i in range(length))


hits = {}
gates = {}
state_lock = threading.Lock()


def gate(name):
    with state_lock:
        return gates.setdefault(name, threading.Event())


def json_part(description, value):
    return json_part_text(description, json.dumps(value, indent=2, sort_keys=True))


def json_part_text(description, text):
    """A JSON part holding `text` exactly as given."""
    part = MIMEApplication(text.encode(), "json", _encoder=lambda _: None)
    if description is not None:
        part.add_header("Content-Description", description)
    return part


def binary_part(description, data):
    part = MIMEApplication(data)  # application/octet-stream, Base64 wrapped at 76 columns
    if description is not None:
        part.add_header("Content-Description", description)
    part.add_header("Content-Length", str(len(part.get_payload())))
    return part


def canonical_json(text):
    return json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"))


def multipart_body(message):
    """The body and Content-Type value of a MIMEMultipart message."""
    whole = message.as_bytes()
    body = whole.split(b"\n\n", 1)[1]
    content_type = 'multipart/mixed; boundary="%s"' % message.get_boundary()
    return content_type, body


def multipart(kind):
    message = MIMEMultipart("mixed")
    if kind == "recognition":
        message.attach(json_part("Pose", {"pose": [1.5, 0, 0, 0, 0, 1, 0, 0], "target": "poster"}))
        message.attach(binary_part("NVC", pattern(3000, 7)))
        message.attach(binary_part("RecognitionData", pattern(5, 1)))
    elif kind == "duplicate":
        message.attach(binary_part("Pose", pattern(10, 3)))
        message.attach(binary_part("Pose", pattern(20, 4)))
    elif kind == "unnamed":
        message.attach(json_part(None, {"first": True}))
        message.attach(binary_part(None, pattern(64, 9)))
    else:
        raise SystemExit("unknown multipart kind " + kind)
    return multipart_body(message)


class CloudServer:
    """The scripted cloud recognition server: answers and the requests it recorded."""
    default_script = {
        "initialization": [{"status": 200, "content_type": "application/json", "body": "{}"}],
        "recognition": [{"status": 204}],
    }

    def __init__(self):
        self.lock = threading.Lock()
        self.script = {action: list(answers) for action, answers in self.default_script.items()}
        self.requests = []

    def set_script(self, script):
        with self.lock:
            self.script = {action: list(script.get(action) or self.default_script[action])
                           for action in self.default_script}
            self.requests = []

    def next_answer(self, action):
        with self.lock:
            answers = self.script[action]
            return answers.pop(0) if len(answers) > 1 else answers[0]

    def record(self, handler, body):
        sdk_version = handler.headers.get("X-SDK-VERSION")
        try:
            canonical = canonical_json(sdk_version) if sdk_version is not None else None
        except ValueError:
            canonical = "not JSON"
        with self.lock:
            self.requests.append({
                "method": handler.command,
                "path": handler.path,
                "headers": [[name, value] for name, value in handler.headers.items()],
                "body_length": len(body),
                "sdk_version_canonical": canonical,
                "jpeg": describe_image(body) if body else None,
            })

    def recorded(self):
        with self.lock:
            return json.dumps(self.requests).encode()


def describe_image(data):
    from PIL import Image  # python3-pil; a missing one fails the tests that look
    try:
        with Image.open(io.BytesIO(data)) as image:
            image.load()
            return {"format": image.format, "width": image.width, "height": image.height,
                    "mode": image.mode}
    except Exception as error:  # what PIL refuses is recorded, not fatal
        return {"error": str(error)}


def cloud_action(path):
    """The action of a cloud endpoint path, or None."""
    parts = path.split("/")
    if len(parts) == 5 and parts[1:3] == ["cloudrecognition", "targetCollection"]:
        action = parts[4]
    elif len(parts) == 7 and parts[1:3] == ["v4", "g"] and parts[4] == "i":
        action = parts[6]
    else:
        return None
    return action if action in ("initialization", "recognition") else None


cloud = CloudServer()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    connections = 0
    lock = threading.Lock()

    def setup(self):
        super().setup()
        with Handler.lock:
            Handler.connections += 1
            self.connection_number = Handler.connections

    def log_message(self, *args):
        pass

    def answer(self, status, content_type, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(length) if length > 0 else b""

    def cloud_answer(self, answer):
        time.sleep(answer.get("delay_ms", 0) / 1000.0)
        if "gate" in answer:
            gate(answer["gate"]).wait(10)
        if answer.get("close"):
            self.close_connection = True
            return
        if "parts" in answer:
            message = MIMEMultipart("mixed")
            for part in answer["parts"]:
                if "json" in part:
                    message.attach(json_part_text(part["name"], part["json"]))
                elif "file" in part:
                    with open(part["file"], "rb") as source:
                        message.attach(binary_part(part["name"], source.read()))
                else:
                    message.attach(binary_part(part["name"], base64.b64decode(part["base64"])))
            content_type, data = multipart_body(message)
        else:
            content_type = answer.get("content_type", "text/html")
            text = answer.get("body", "")
            if "fill" in answer:
                text = text.replace(answer["fill"][0], "x" * answer["fill"][1])
            data = text.encode() * answer.get("repeat", 1)
        if "drip_ms" in answer:
            self.send_response(answer["status"])
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.flush()
            deadline = time.monotonic() + 60
            try:
                for byte in data:
                    if time.monotonic() > deadline:
                        break
                    self.wfile.write(bytes([byte]))
                    self.wfile.flush()
                    time.sleep(answer["drip_ms"] / 1000.0)
            except OSError:
                pass  # the client gave up
            self.close_connection = True
            return
        self.answer(answer["status"], content_type, data)

    def route(self):
        body = self.read_body()
        parts = self.path.split("/")
        if not self.path.startswith("/hits/"):
            with state_lock:
                hits[self.path] = hits.get(self.path, 0) + 1
        action = cloud_action(self.path)
        if action is not None:
            cloud.record(self, body)
            self.cloud_answer(cloud.next_answer(action))
        elif self.path == "/cloud/script":
            cloud.set_script(json.loads(body))
            self.answer(200, "application/json", b"{}")
        elif self.path == "/cloud/requests":
            self.answer(200, "application/json", cloud.recorded())
        elif self.path == "/canonical-json":
            self.answer(200, "application/json", canonical_json(body).encode())
        elif self.path == "/echo":
            echo = {
                "method": self.command,
                "version": self.request_version,
                "path": self.path,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body": base64.b64encode(body).decode(),
                "connection": self.connection_number,
            }
            self.answer(200, "application/json", json.dumps(echo).encode())
        elif len(parts) == 3 and parts[1] == "status":
            status = int(parts[2])
            body = b"" if status in (204, 304) else ("status %d" % status).encode()  # no body allowed
            self.answer(status, "text/html", body)
        elif len(parts) == 3 and parts[1] == "multipart":
            content_type, data = multipart(parts[2])
            self.answer(200, content_type, data)
        elif self.path == "/date":
            self.send_response_only(200)
            self.send_header("Date", "Sun, 06 Nov 1994 08:49:37 GMT")
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"ok")
        elif len(parts) == 3 and parts[1] == "slow":
            time.sleep(int(parts[2]) / 1000.0)
            self.answer(200, "text/html", b"slow")
        elif self.path == "/connections":
            with Handler.lock:
                count = Handler.connections
            self.answer(200, "application/json", json.dumps({"count": count}).encode())
        elif self.path.startswith("/hits/"):
            with state_lock:
                count = hits.get(self.path[len("/hits"):], 0)
            self.answer(200, "application/json", json.dumps({"count": count}).encode())
        elif len(parts) == 3 and parts[1] == "large":
            self.answer(200, "application/octet-stream", pattern(int(parts[2]), 0))
        elif len(parts) == 3 and parts[1] == "gate":
            data = pattern(2000, 0)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:1000])
            self.wfile.flush()
            gate(parts[2]).wait(10)
            self.wfile.write(data[1000:])
        elif len(parts) == 3 and parts[1] == "open":
            gate(parts[2]).set()
            self.answer(200, "text/html", b"open")
        elif len(parts) == 3 and parts[1] == "redirect":
            left = int(parts[2])
            if left == 0:
                self.answer(200, "text/html", b"landed")
            else:
                self.answer(302, "text/html", b"", [("Location", "/redirect/%d" % (left - 1))])
        elif len(parts) == 3 and parts[1] == "unannounced":
            left = int(parts[2])
            piece = pattern(65536, 0)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            try:
                while left > 0:
                    self.wfile.write(piece[:min(left, len(piece))])
                    left -= min(left, len(piece))
            except OSError:
                pass  # the client gave up
        elif len(parts) == 3 and parts[1] == "stall":
            data = pattern(1000, 0)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:10])
            self.wfile.flush()
            time.sleep(min(int(parts[2]), 30000) / 1000.0)
            try:
                self.wfile.write(data[10:])
            except OSError:
                pass  # the client gave up
        elif self.path.startswith("/file/") or self.path.startswith("/cut-file/"):
            cut = self.path.startswith("/cut-file/")
            path = urllib.parse.unquote(self.path[len("/cut-file" if cut else "/file"):])
            try:
                with open(path, "rb") as source:
                    data = source.read()
            except OSError:
                self.answer(404, "text/html", b"not found")
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data[:len(data) // 2] if cut else data)
            if cut:
                self.close_connection = True
        elif self.path.startswith("/redirect-to/"):
            target = urllib.parse.unquote(self.path[len("/redirect-to/"):])
            self.answer(302, "text/html", b"", [("Location", target)])
        else:
            self.answer(404, "text/html", b"not found")

    do_GET = route
    do_POST = route


class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # clients that hang up early (aborted downloads) are expected


def serve(certificate=None, key=None):
    server = Server(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if certificate:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()  # the test closed its end, or ended
    os._exit(0)


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "serve":
        serve()
    elif len(sys.argv) == 4 and sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "multipart":
        content_type, data = multipart(sys.argv[2])
        sys.stdout.buffer.write(content_type.encode() + b"\n" + data)
    else:
        raise SystemExit(__doc__)
