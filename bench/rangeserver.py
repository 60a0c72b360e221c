"""The loopback server the misbehaving-server scripts build on: a thread per connection on a
free port of 127.0.0.1, HEAD answered with the file's size, and each script's own answer to
the ranged GETs."""

import http.server
import re
import socketserver
import threading


class LoopbackServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, handler, size):
        super().__init__(("127.0.0.1", 0), handler)
        self.size = size
        self.lock = threading.Lock()  # for what the handlers record

    def url(self, name):
        return f"http://127.0.0.1:{self.server_address[1]}/{name}"

    def start(self):
        threading.Thread(target=self.serve_forever, daemon=True).start()

    def stop(self):
        self.shutdown()
        self.server_close()


class RangeHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", str(self.server.size))
        self.send_header("Connection", "close")
        self.end_headers()

    def asked_range(self):
        """The first and last byte asked for, the last clipped to the file; None when the
        request has no single byte range."""
        match = re.fullmatch(r"bytes=(\d+)-(\d+)", self.headers.get("Range", ""))
        if not match:
            return None
        return int(match.group(1)), min(int(match.group(2)), self.server.size - 1)
