#!/usr/bin/env python3
"""Serves the web version's files (a directory of static files) on the local
machine:

    serve_web.py DIR [--host 127.0.0.1] [--port 8000]

The site needs no headers of its host; this server names the files' types,
asks the browser to look for a rebuilt game at every load, and compresses
what it sends (gzip, to a browser that accepts it) as the hosts a site is
published on do. Stops on Ctrl+C or SIGTERM.
"""

import argparse
import email.utils
import functools
import gzip
import http.server
import io
import os
import signal
import sys

# The types a publishing host compresses: text, and the game's code.
COMPRESSED_TYPES = ("text/", "application/javascript", "application/json", "application/manifest+json",
                    "application/wasm", "image/svg+xml")
GZIP_LEVEL = 6

class SiteHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}

    def send_head(self):
        """Sends a compressible file gzipped to a browser that takes gzip;
        anything else as the standard handler does."""
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            if not self.path.split("?", 1)[0].endswith("/"):
                return super().send_head()  # the standard handler's redirect
            path = os.path.join(path, "index.html")
        ctype = self.guess_type(path)
        accepted = self.headers.get("Accept-Encoding", "")
        if not os.path.isfile(path) or not ctype.startswith(COMPRESSED_TYPES) or "gzip" not in accepted:
            return super().send_head()
        try:
            with open(path, "rb") as file:
                data = gzip.compress(file.read(), GZIP_LEVEL, mtime=0)
                modified = os.fstat(file.fileno()).st_mtime
        except OSError:
            return super().send_head()
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Encoding", "gzip")
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Last-Modified", email.utils.formatdate(modified, usegmt=True))
        self.end_headers()
        return io.BytesIO(data)

    def end_headers(self):
        # A rebuilt game is picked up by the next load.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()

    def log_message(self, format, *args):
        pass  # quiet: the terminal shows only the address


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("directory")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    args = parser.parse_args()
    handler = functools.partial(SiteHandler, directory=args.directory)
    http.server.ThreadingHTTPServer.allow_reuse_address = True
    try:
        server = http.server.ThreadingHTTPServer((args.host, args.port), handler)
    except OSError as error:
        sys.exit("serve_web.py: cannot serve on %s:%d (%s); try another --port" % (args.host, args.port, error.strerror))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("Serving the game on http://%s:%d/ (Ctrl+C stops it)" % (args.host, server.server_address[1]),
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
