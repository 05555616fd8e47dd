#!/usr/bin/env python3
"""The local Corventa deployment: a loopback proxy that plays the application
and the outside services it needs, for the demo and the tests.

The browser is routed here (only by the demo launcher and the tests) as to an
HTTP proxy. A CONNECT to a host it plays, on port 443, is answered by ending
TLS here with a throwaway certificate made for that host with openssl, then
serving HTTP inside; CONNECT to any other host or port, and plain-HTTP proxy
requests, get 403. Every request is written to the log, one JSON object a
line: {"kind": "connect"|"request", "host", "method", "path", "cookie"}, with
"body" (its size in bytes) for a POST.
Only "request" lines are requests for content: a browser may open a
connection to a host before deciding not to load anything from it.

  server.py --certs DIR --log FILE [--port N]
prints "ready PORT" on standard output once it listens; the certificates are
DIR/<host>.pem (made if missing, so a restarted server shows the same ones).
"""

import argparse
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler
from urllib.parse import quote, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corventa_site as deployment  # noqa: E402

_log_lock = threading.Lock()
_log_file = None


def log(entry):
    entry["t"] = round(time.time(), 3)
    line = json.dumps(entry)
    with _log_lock:
        _log_file.write(line + "\n")
        _log_file.flush()


def make_certificate(folder, host):
    cert = os.path.join(folder, host + ".pem")
    key = os.path.join(folder, host + ".key")
    if not (os.path.exists(cert) and os.path.exists(key)):
        subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
             "-days", "2", "-subj", "/CN=" + host, "-addext", "subjectAltName=DNS:" + host],
            check=True, capture_output=True)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


class SiteHandler(BaseHTTPRequestHandler):
    """HTTP inside the TLS tunnel of one played host."""

    protocol_version = "HTTP/1.1"
    host = ""

    def log_message(self, *args):
        pass

    def send_body(self, status, content_type, body, headers=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def do_HEAD(self):
        self.do_GET()

    def do_POST(self):
        # A form posted to a page: the body is read (and its size logged),
        # then the page answers as to a GET.
        length = int(self.headers.get("Content-Length") or 0)
        self.do_GET(len(self.rfile.read(length)) if length > 0 else 0)

    def do_GET(self, body=None):
        url = urlsplit(self.path)
        entry = {"kind": "request", "host": self.host, "method": self.command, "path": self.path,
                 "cookie": self.headers.get("Cookie", "")}
        if body is not None:
            entry["body"] = body
        log(entry)
        host, path, query = self.host, url.path, url.query
        if host == deployment.APP:
            route = deployment.app_routes().get(path)
            if path == deployment.APP_FILE_PATH:
                return self.send_body(200, "application/pdf", deployment.APP_FILE,
                                      [("Content-Disposition",
                                        'attachment; filename="report.pdf"')])
            if path == deployment.APP_LONG_NAME_PATH:
                return self.send_body(200, "application/pdf", deployment.APP_FILE,
                                      [("Content-Disposition", "attachment; filename*=UTF-8''" +
                                        quote(deployment.APP_LONG_NAME))])
            if path in deployment.APP_REDIRECTS:
                self.send_response(302)
                self.send_header("Location", deployment.APP_REDIRECTS[path])
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if path.startswith("/api/"):
                return self.send_body(204, "text/plain", b"")
            if route:
                content_type, body = route()
                headers = [("Cache-Control", "max-age=86400")] if path.startswith("/static/") \
                    else [("Cache-Control", "no-cache")]
                if path == "/":
                    headers.append(("Set-Cookie",
                                    "session=signed-in-ada; Secure; Path=/; Max-Age=86400"))
                return self.send_body(200, content_type, body, headers)
            return self.send_body(404, "text/html", "<h1>Not found</h1>")
        if host == deployment.SIGN_IN:
            if path == "/o/oauth2/auth":
                return self.send_body(200, "text/html", deployment.sign_in_page(query))
            if path == "/terms.pdf":
                return self.send_body(200, "application/pdf", b"%PDF-1.7 terms",
                                      [("Content-Disposition", 'attachment; filename="terms.pdf"')])
        if host == deployment.AUTH_DOMAIN and path == "/__/auth/handler":
            return self.send_body(200, "text/html", "<h1>Signing in</h1>")
        if host == deployment.STORAGE_API and path == deployment.BUCKET_FILE_PATH:
            # The bucket lets the application's pages read its files.
            return self.send_body(200, "application/pdf", deployment.BUCKET_FILE,
                                  [("Content-Disposition", 'attachment; filename="plan.pdf"'),
                                   ("Access-Control-Allow-Origin", f"https://{deployment.APP}")])
        if host == deployment.RECAPTCHA and path == deployment.RECAPTCHA_ASK_PATH:
            return self.send_body(200, "text/html", deployment.RECAPTCHA_ASK_PAGE)
        if host == deployment.RECAPTCHA and path.startswith("/recaptcha/"):
            return self.send_body(200, "text/html",
                                  "<html><body style='background:#fafafa'>I am not a robot"
                                  "</body></html>")
        if host == deployment.FOREIGN_FILES:
            return self.send_body(200, "application/pdf", b"%PDF-1.7 from elsewhere",
                                  [("Content-Disposition", "attachment")])
        if host == deployment.FOREIGN:
            return self.send_body(200, "text/html", "<h1>A foreign page</h1>")
        return self.send_body(404, "text/html", "<h1>Not found</h1>")


class ProxyHandler(socketserver.StreamRequestHandler):
    contexts = {}

    def refuse(self, reason):
        self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n"
                         b"Connection: close\r\n\r\n")
        log({"kind": "refused", "target": reason})

    def handle(self):
        line = self.rfile.readline(65537).decode("latin-1").strip()
        while True:  # the proxy request's own headers
            header = self.rfile.readline(65537)
            if header in (b"\r\n", b"\n", b""):
                break
        parts = line.split()
        if len(parts) != 3:
            return
        method, target = parts[0], parts[1]
        if method != "CONNECT":
            return self.refuse(target)
        host, _, port = target.rpartition(":")
        host = host.lower()
        log({"kind": "connect", "host": host, "port": port})
        context = self.contexts.get(host)
        if context is None or port != "443":
            return self.refuse(target)
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        try:
            tunnel = context.wrap_socket(self.connection, server_side=True)
        except (ssl.SSLError, OSError):
            return
        handler = type("Handler", (SiteHandler,), {"host": host})
        try:
            handler(tunnel, self.client_address, self.server)
        except (ssl.SSLError, OSError):
            pass
        finally:
            try:
                tunnel.close()
            except OSError:
                pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--certs", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    global _log_file
    _log_file = open(args.log, "a")
    os.makedirs(args.certs, exist_ok=True)
    ProxyHandler.contexts = {h: make_certificate(args.certs, h) for h in deployment.HOSTS}
    server = Server(("127.0.0.1", args.port), ProxyHandler)
    print("ready", server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
