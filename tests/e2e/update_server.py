#!/usr/bin/env python3
"""A local update server for the end-to-end tests and the demo: serves a
folder over HTTP on 127.0.0.1 like `python3 -m http.server`, but sends
bodies at a limited rate, so that the download window stays on screen long
enough to be seen. Writes the port it listens on to --port-file.

  update_server.py --directory DIR --port-file FILE [--rate BYTES_PER_SECOND]
"""
import argparse
import functools
import http.server
import os
import shutil
import sys
import time

CHUNK = 4096


class ThrottledHandler(http.server.SimpleHTTPRequestHandler):
    rate = 0  # bytes per second; 0 sends at full speed

    def copyfile(self, source, outputfile):
        if self.rate <= 0:
            shutil.copyfileobj(source, outputfile)
            return
        pause = CHUNK / self.rate
        while True:
            block = source.read(CHUNK)
            if not block:
                break
            outputfile.write(block)
            outputfile.flush()
            time.sleep(pause)

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        sys.stderr.write("%s\n" % (format % args))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--directory", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--rate", type=int, default=0)
    args = parser.parse_args()
    ThrottledHandler.rate = args.rate
    handler = functools.partial(ThrottledHandler, directory=args.directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    # Written last and renamed, so a reader never sees half a number.
    temporary = args.port_file + ".tmp"
    with open(temporary, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(temporary, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
