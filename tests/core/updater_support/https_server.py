#!/usr/bin/env python3
"""HTTPS test server for the updater tests, on 127.0.0.1 only.

Routes (GET):
  /files/NAME          NAME from the root folder, with Content-Length
  /nolength/NAME       NAME without Content-Length (the body ends when the connection closes)
  /redirect/PATH       302 to /PATH on this server
  /redirect-http/PATH  302 to http://127.0.0.1:PORT/PATH (a downgrade the client must refuse)
  /stall-headers       reads the request and never answers
  /stall-body/NAME     sends the headers and half of NAME, then stops sending
  anything else        404
Every request's path and User-Agent are appended to requests.log in the root folder.
A second, plain TCP port (--stall-port-file) accepts connections and never speaks, so a TLS
handshake there never finishes.
"""
import argparse
import os
import socket
import ssl
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STOP = threading.Event()


def write_port(path, port):
    # Written whole and renamed, so a reader never sees half a number.
    temp = path + ".tmp"
    with open(temp, "w") as f:
        f.write(str(port))
    os.replace(temp, path)


class Handler(BaseHTTPRequestHandler):
    server_version = "UpdaterTest/1.0"

    def log_message(self, fmt, *args):
        pass

    def _file(self, name):
        path = os.path.join(self.server.root, os.path.basename(name))
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def _not_found(self):
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        with self.server.log_lock, open(os.path.join(self.server.root, "requests.log"), "a") as log:
            log.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))
        route, _, rest = self.path.lstrip("/").partition("/")
        if route == "files" or route == "nolength":
            body = self._file(rest)
            if body is None:
                return self._not_found()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            if route == "files":
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
        elif route == "redirect":
            self.send_response(302)
            self.send_header("Location", "/" + rest)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif route == "redirect-http":
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, rest))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif route == "stall-headers":
            STOP.wait()
        elif route == "stall-body":
            body = self._file(rest)
            if body is None:
                return self._not_found()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            STOP.wait()
        else:
            self._not_found()


def hold_connections(listener):
    held = []
    while not STOP.is_set():
        try:
            conn, _ = listener.accept()
        except OSError:
            return
        held.append(conn)


def exit_with_parent(parent):
    # A test that dies without stopping its server must not leave it running.
    while not STOP.wait(0.5):
        if os.getppid() != parent:
            os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--stall-port-file")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.log_lock = threading.Lock()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    # The handshake runs in the request's own thread, so a silent client holds up nobody else.
    server.socket = context.wrap_socket(server.socket, server_side=True,
                                        do_handshake_on_connect=False)

    if args.stall_port_file:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        threading.Thread(target=hold_connections, args=(listener,), daemon=True).start()
        write_port(args.stall_port_file, listener.getsockname()[1])

    threading.Thread(target=exit_with_parent, args=(os.getppid(),), daemon=True).start()
    write_port(args.port_file, server.server_port)
    server.serve_forever()


if __name__ == "__main__":
    main()
