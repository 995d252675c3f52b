#!/usr/bin/env python3
"""Mirror benchmark: one file from two capped sources against each source alone.

Serves one random file from two HTTP servers on 127.0.0.1, each capped in total (all its
connections together share one rate, as a busy server or a narrow uplink would), and
downloads it with vexmora-fetch from the first alone, the second alone, and both (the second
as a mirror of the first), checking every digest. Prints the median wall seconds and MB/s of
each, and the ratio of the two-source run to the faster single source.

    bench/mirror_bench.py [--build DIR] [--repeat N] [--size MIB] [--rates A,B]

--rates gives each server's cap in MiB/s (default 8,8). Not part of CI.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHUNK = 64 * 1024


class Bucket:
    """One rate shared by every connection of a server."""

    def __init__(self, rate):
        self.rate = rate
        self.lock = threading.Lock()
        self.next_free = time.monotonic()

    def take(self, count):
        with self.lock:
            now = time.monotonic()
            start = max(now, self.next_free)
            self.next_free = start + count / self.rate
        time.sleep(max(0.0, start - now))


def make_server(data, rate):
    bucket = Bucket(rate)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            size = len(data)
            first, last = 0, size - 1
            value = self.headers.get("Range", "")
            partial = value.startswith("bytes=")
            if partial:
                a, _, b = value[6:].partition("-")
                first = int(a)
                last = min(int(b), size - 1) if b else size - 1
            self.send_response(206 if partial else 200)
            self.send_header("Content-Length", str(last - first + 1))
            if partial:
                self.send_header("Content-Range", f"bytes {first}-{last}/{size}")
            self.send_header("Accept-Ranges", "bytes")
            self.end_headers()
            at = first
            try:
                while at <= last:
                    n = min(CHUNK, last - at + 1)
                    bucket.take(n)
                    self.wfile.write(data[at:at + n])
                    at += n
            except (BrokenPipeError, ConnectionResetError):
                self.close_connection = True

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--size", type=int, default=64, help="MiB")
    parser.add_argument("--rates", default="8,8", help="MiB/s of each server")
    args = parser.parse_args()
    fetch = os.path.join(args.build, "tools", "fetch", "vexmora-fetch")
    if not os.access(fetch, os.X_OK):
        sys.exit(f"no {fetch}: build the project first (scripts/build.sh plain)")
    rates = [float(r) * (1 << 20) for r in args.rates.split(",")]
    data = os.urandom(args.size << 20)
    digest = hashlib.sha256(data).hexdigest()
    servers = [make_server(data, rate) for rate in rates]
    urls = [f"http://127.0.0.1:{s.server_address[1]}/file.bin" for s in servers]
    work = tempfile.mkdtemp(prefix="vx-mirror-bench-")
    env = dict(os.environ, http_proxy="", https_proxy="", all_proxy="", no_proxy="")
    try:
        cases = [("first source alone", [urls[0]]), ("second source alone", [urls[1]]),
                 ("both (second as mirror)", urls)]
        medians = {}
        for label, sources in cases:
            walls = []
            for _ in range(args.repeat):
                out = os.path.join(work, "out.bin")
                for leftover in (out, out + ".tmp", out + ".cfg"):
                    if os.path.exists(leftover):
                        os.remove(leftover)
                start = time.monotonic()
                proc = subprocess.run([fetch, "--connections", "8", *sources, out], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                wall = time.monotonic() - start
                with open(out, "rb") as f:
                    good = proc.returncode == 0 and hashlib.sha256(f.read()).hexdigest() == digest
                if not good:
                    sys.exit(f"{label}: failed or wrong output: {proc.stderr.decode()[-300:]}")
                walls.append(wall)
            medians[label] = statistics.median(walls)
            print(f"| {label} | {medians[label]:.2f} s | {args.size * 1.048576 / medians[label]:.1f}"
                  f" MB/s |")
        best_single = min(medians[cases[0][0]], medians[cases[1][0]])
        both = medians[cases[2][0]]
        print(f"two sources against the faster single one: {best_single / both:.2f}x "
              f"({'faster' if both < best_single else 'not faster'})")
    finally:
        for s in servers:
            s.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
