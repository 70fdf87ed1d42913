#!/usr/bin/env python3
"""An update server whose manifest misbehaves, for scripts/bench-manifest.sh.

  hostile_manifest_server.py PORT MODE

MODE: endless (one line of digits, no length, never ending), lying (a length
of 1 TiB, then endless digits), chunked (endless chunks of digits), line
(one line of SIZE_MIB MiB of digits with its length; SIZE_MIB from the
environment, default 1024), drip (a good manifest, 2 bytes a second).
"""
import os
import socketserver
import sys
import time

BLOCK = b"9" * 65536


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
            pass
        mode = self.server.mode
        out = self.wfile
        try:
            if mode == "endless":
                out.write(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
                while True:
                    out.write(BLOCK)
            elif mode == "lying":
                out.write(b"HTTP/1.1 200 OK\r\nConnection: close\r\n"
                          b"Content-Length: 1099511627776\r\n\r\n")
                while True:
                    out.write(BLOCK)
            elif mode == "chunked":
                out.write(b"HTTP/1.1 200 OK\r\nConnection: close\r\n"
                          b"Transfer-Encoding: chunked\r\n\r\n")
                chunk = b"%x\r\n" % len(BLOCK) + BLOCK + b"\r\n"
                while True:
                    out.write(chunk)
            elif mode == "line":
                size = int(os.environ.get("SIZE_MIB", "1024")) * 1048576
                out.write(b"HTTP/1.1 200 OK\r\nConnection: close\r\n"
                          b"Content-Length: %d\r\n\r\n" % size)
                for _ in range(size // len(BLOCK)):
                    out.write(BLOCK)
            elif mode == "drip":
                body = b"1.1.0.61\r\n1.1.0.58\r\n1.1.0.56\r\n1.0.0.12\r\n"
                out.write(b"HTTP/1.1 200 OK\r\nConnection: close\r\n"
                          b"Content-Length: %d\r\n\r\n" % len(body))
                for i in range(0, len(body), 2):
                    out.write(body[i:i + 2])
                    out.flush()
                    time.sleep(1)
        except (BrokenPipeError, ConnectionResetError):
            pass


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    port, mode = int(sys.argv[1]), sys.argv[2]
    with Server(("127.0.0.1", port), Handler) as server:
        server.mode = mode
        server.serve_forever()


if __name__ == "__main__":
    main()
