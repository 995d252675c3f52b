"""A scripted HTTP/1.1 range server on 127.0.0.1 for the tail cases of fetch_bench.py.

Serves one file with Range and keep-alive, paces every answer to a rate chosen per request
by a rule, and counts the body bytes it hands to the network (so duplication shows):

    "order"     the `slow_connection`-th connection accepted is slow for its whole life
    "last-byte" whichever request asks for the range holding the last byte is slow

Every other answer goes at `fast_rate` bytes per second.
"""
import os
import socket
import threading
import time


class ScriptedServer:
    def __init__(self, path, rule, slow_rate, fast_rate, slow_connection=3):
        self.path, self.rule = path, rule
        self.slow_rate, self.fast_rate, self.slow_connection = slow_rate, fast_rate, slow_connection
        self.size = os.path.getsize(path)
        self.sent = 0
        self.lock = threading.Lock()
        self.connections = 0
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.stopping = False
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self):
        return f"http://127.0.0.1:{self.port}/{os.path.basename(self.path)}"

    def reset(self):
        with self.lock:
            self.sent, self.connections = 0, 0

    def stop(self):
        self.stopping = True
        self.listener.close()

    def _accept(self):
        while not self.stopping:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.connections += 1
                number = self.connections
            threading.Thread(target=self._serve, args=(conn, number), daemon=True).start()

    def _serve(self, conn, number):
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with conn, open(self.path, "rb") as f:
            pending = b""
            while True:
                while b"\r\n\r\n" not in pending:
                    try:
                        data = conn.recv(65536)
                    except OSError:  # the client reset the connection
                        return
                    if not data:
                        return
                    pending += data
                head, pending = pending.split(b"\r\n\r\n", 1)
                lines = head.decode("latin-1").split("\r\n")
                fields = {k.strip().lower(): v.strip() for k, _, v in
                          (line.partition(":") for line in lines[1:])}
                first, last, status = 0, self.size - 1, 200
                rng = fields.get("range", "")
                if rng.startswith("bytes="):
                    a, _, b = rng[6:].partition("-")
                    first = int(a)
                    last = min(int(b), self.size - 1) if b else self.size - 1
                    status = 206
                slow = (self.rule == "order" and number == self.slow_connection) or \
                       (self.rule == "last-byte" and status == 206 and last == self.size - 1
                        and rng[6:].partition("-")[2] != "")
                rate = self.slow_rate if slow else self.fast_rate
                head = [f"HTTP/1.1 {status} {'Partial Content' if status == 206 else 'OK'}",
                        f"Content-Length: {last - first + 1}", "Accept-Ranges: bytes",
                        "Connection: keep-alive", 'ETag: "bench"']
                if status == 206:
                    head.append(f"Content-Range: bytes {first}-{last}/{self.size}")
                try:
                    conn.sendall(("\r\n".join(head) + "\r\n\r\n").encode())
                    if not self._send_body(conn, f, first, last, rate):
                        return
                except OSError:
                    return

    def _send_body(self, conn, f, first, last, rate):
        slice_bytes = max(1, min(65536, rate // 20))
        start, done = time.monotonic(), 0
        f.seek(first)
        left = last - first + 1
        while left > 0:
            due = start + done / rate
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            block = f.read(min(slice_bytes, left))
            try:
                conn.sendall(block)
            except OSError:
                return False
            with self.lock:
                self.sent += len(block)
            done += len(block)
            left -= len(block)
        return True
