#!/usr/bin/env python3
"""Reference update server for VornixSuite32, on Python's standard library.

Speaks what the program asks: the status script
    GET <status-path>.php?p=PRODUCT&v=VERSION[&test=aaa...]
answered with a token ("OK>", "MAY_UPDATE>", "UPDATE>") and the fields
"text=...;" and "url=...;", enciphered as Base64 of a random 16-byte IV and
the AES-256-CBC text with PKCS#7 padding (plain with --plain, which the
program refuses, to test that it does); and the
firmware folder
    GET|HEAD <firmware-path><layout>_<Mode>_<32_8>.Hex
served from --firmware-dir. For tests it can be told which token to answer,
to answer every request with one status and body, or to stay silent.

The first line on stdout is the base address, "https://HOST:PORT/".
Python's standard library has no AES: the cipher is run through the
`openssl enc` command, which every machine with the build's packages has.
"""

import argparse
import base64
import http.server
import os
import re
import socketserver
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse

SAFE_NAME = re.compile(r"^[A-Za-z0-9_][A-Za-z0-9_.-]*$")


def encipher(plain: bytes, key_hex: str) -> bytes:
    iv = os.urandom(16)
    out = subprocess.run(
        ["openssl", "enc", "-aes-256-cbc", "-K", key_hex, "-iv", iv.hex()],
        input=plain, capture_output=True, check=True).stdout
    return base64.b64encode(iv + out)


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "VornixReferenceServer/1"
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *args):
        if self.server.opts.verbose:
            sys.stderr.write("reference_server: " + (fmt % args) + "\n")

    def note(self):
        log = self.server.opts.request_log
        if log:
            with self.server.log_lock, open(log, "a", encoding="utf-8") as f:
                f.write(f"{self.command} {self.path}\n")

    def reply(self, status, body: bytes, head=False):
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head:
            self.wfile.write(body)

    def handle_any(self, head):
        self.note()
        o = self.server.opts
        if o.silent:
            # Accepted, and then nothing: the client's read time-out must end it.
            time.sleep(o.silent_seconds)
            self.close_connection = True
            return
        if o.fail_status:
            self.reply(o.fail_status, o.fail_body.encode(), head)
            return
        url = urllib.parse.urlsplit(self.path)
        if url.path == o.status_path + ".php" and not head:
            self.status(url.query)
        elif url.path.startswith(o.firmware_path):
            self.firmware(url.path[len(o.firmware_path):], head)
        else:
            self.reply(404, b"Not found", head)

    def status(self, query):
        o = self.server.opts
        q = urllib.parse.parse_qs(query)
        version = q.get("v", [""])[0]
        if not q.get("p") or not version.isdigit():
            self.reply(400, b"Bad request")
            return
        token = o.token
        if token == "auto":
            v = int(version)
            token = "OK" if v >= o.latest else ("UPDATE" if v < o.min_version else "MAY_UPDATE")
        text = o.text if o.text is not None else ("" if token == "OK" else f"Version {o.latest} available")
        body = token + ">"
        if text:
            body += "text=" + text + ";"
        if o.url and token != "OK":
            body += "url=" + o.url + ";"
        data = body.encode()
        if not o.plain:
            data = encipher(data, o.key)
        self.reply(200, data)

    def firmware(self, name, head):
        o = self.server.opts
        path = os.path.join(o.firmware_dir, name) if o.firmware_dir else ""
        if not SAFE_NAME.match(name) or ".." in name or not os.path.isfile(path):
            self.reply(404, b"File not found", head)
            return
        with open(path, "rb") as f:
            self.reply(200, f.read(), head)

    def do_GET(self):
        self.handle_any(False)

    def do_HEAD(self):
        self.handle_any(True)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def __init__(self, opts, context):
        self.opts = opts
        self.context = context
        self.log_lock = threading.Lock()
        super().__init__((opts.host, opts.port), Handler)

    def finish_request(self, request, client_address):
        # The handshake runs in the connection's own thread, so a client that
        # never speaks holds up nobody else.
        request.settimeout(max(self.opts.silent_seconds + 5, 60))
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            super().finish_request(tls, client_address)
        except (ssl.SSLError, OSError):
            pass


def write_client_settings(path, base, opts):
    lines = [
        "[Server]",
        f"StatusUrl={base}{opts.status_path.lstrip('/')}",
        f"FirmwareUrl={base}{opts.firmware_path.lstrip('/')}",
        f"CertOrganisation=O={opts.cert_org}",
        f"CertName1={opts.cert_name}",
        f"CertName2={opts.cert_name}",
        f"ReplyKey={opts.key}",
        f"CAFile={opts.ca_file}",
    ]
    with open(path, "w", encoding="utf-8") as f:
        f.write("\r\n".join(lines) + "\r\n")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--cert", required=True, help="server certificate (PEM)")
    p.add_argument("--cert-key", required=True, help="its private key (PEM)")
    p.add_argument("--key", default="", help="reply key, 64 hexadecimal digits")
    p.add_argument("--plain", action="store_true", help="answer the status unenciphered (the program refuses it)")
    p.add_argument("--status-path", default="/vornix32/status")
    p.add_argument("--firmware-path", default="/vornix32/firmware/")
    p.add_argument("--firmware-dir", default="")
    p.add_argument("--token", default="auto", choices=["auto", "OK", "MAY_UPDATE", "UPDATE", "BOGUS"])
    p.add_argument("--latest", type=int, default=32812, help="the newest version offered")
    p.add_argument("--min-version", type=int, default=0, help="older versions must update")
    p.add_argument("--text", default=None, help="text field (default: Version LATEST available)")
    p.add_argument("--url", default="", help="download page address")
    p.add_argument("--fail-status", type=int, default=0, help="answer every request with this status")
    p.add_argument("--fail-body", default="Internal server error")
    p.add_argument("--silent", action="store_true", help="accept and never answer")
    p.add_argument("--silent-seconds", type=float, default=60.0)
    p.add_argument("--request-log", default="", help="append each request line to this file")
    p.add_argument("--write-client-settings", default="", help="write the program's [Server] settings here")
    p.add_argument("--ca-file", default="", help="CA file the program trusts (for the settings)")
    p.add_argument("--cert-org", default="VornixSuite32 Update Service")
    p.add_argument("--cert-name", default="localhost")
    p.add_argument("--verbose", action="store_true")
    opts = p.parse_args()
    if not (opts.plain or opts.fail_status or opts.silent) and not re.fullmatch(r"[0-9A-Fa-f]{64}", opts.key):
        p.error("--key needs 64 hexadecimal digits (or use --plain)")

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(opts.cert, opts.cert_key)
    server = Server(opts, context)
    host, port = server.server_address[:2]
    base = f"https://{host}:{port}/"
    if opts.write_client_settings:
        write_client_settings(opts.write_client_settings, base, opts)
    print(base, flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
