#!/usr/bin/env python3
"""Serves the web version's files (a directory of static files) on the local
machine:

    serve_web.py DIR [--host 127.0.0.1] [--port 8000]

The site needs no headers of its host; this server only names the files'
types and asks the browser to look for a rebuilt game at every load. Stops on
Ctrl+C or SIGTERM.
"""

import argparse
import functools
import http.server
import signal
import sys

class SiteHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript",
                      ".webmanifest": "application/manifest+json"}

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
