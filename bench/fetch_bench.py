#!/usr/bin/env python3
"""Download benchmark: vexmora-fetch against aria2c, curl and a plain read loop.

Serves random files of 1 GiB and 256 MiB from nginx on 127.0.0.1 over HTTP, over HTTPS
(certificate of a test CA made here) and through a port with a true per-connection rate
limit (the stream module's proxy_download_rate in front of the HTTP port), downloads them
with each tool in the same run, checks every digest and prints the median wall seconds, CPU
seconds, peak RSS and MB/s per tool with the ratios to aria2c, then a line per target, "met"
or "missed".

    bench/fetch_bench.py [--build DIR] [--repeat N] [--quick] [--baseline FETCH]
                         [--cases http,https,limited,tail,kill]

--build is the build folder holding tools/fetch/vexmora-fetch (default: build). --repeat
runs each download N times and takes the median (default 5; the rate-limited case runs
once). --quick uses 64 MiB and 16 MiB files. --baseline adds another vexmora-fetch (an
earlier build) to the same run, for the peak-memory target. --cases picks the cases (the
default leaves out tail and kill). Not part of CI.

Targets: on the 1 GiB files over HTTP and HTTPS, vexmora-fetch's wall and CPU seconds at or
below aria2c's (over HTTPS its CPU at most 0.9 times aria2c's), and its wall within 1.2
times the larger of curl's wall and a durable write of the same file (dd with fdatasync, measured in the same run: the downloader
syncs its data, curl does not); through the limited port, its wall at or below aria2c's and
within 5 % of what eight capped connections allow; its peak RSS at or below the baseline's
in every case.

tail: a scripted server (bench/scripted_server.py) makes one connection of eight slow: the
third connection at 100 KiB/s (256 MiB), whichever request asks for the range holding the
last byte at 100 KiB/s (256 MiB), the third connection at 2 KiB/s (8 MiB); the others go
at 4 MiB/s. Targets: wall at most 1.15 times the ideal (the file over the sum of the eight
rates) and at or below aria2c's in the same run; the server sends at most 1.05 times the
file.

kill: vexmora-fetch is killed with SIGKILL once half of 1 GiB is in its data file, through
the limited port and again at full loopback speed; the line reports the bytes in the data file, the bytes
its state record claims, and the difference, which the next run fetches again. Targets:
at the capped speed at most one second of the run's transfer, at full speed at most what
the disk writes durably in two seconds.
"""
import argparse
import hashlib
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from scripted_server import ScriptedServer  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 4 * 1024 * 1024  # bytes per second per connection on the limited port


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def sh(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def make_file(path, size):
    digest = hashlib.sha256()
    with open(path, "wb") as f, open("/dev/urandom", "rb") as rnd:
        left = size
        while left:
            block = rnd.read(min(left, 8 << 20))
            f.write(block)
            digest.update(block)
            left -= len(block)
    return digest.hexdigest()


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            block = f.read(8 << 20)
            if not block:
                return digest.hexdigest()
            digest.update(block)


def make_certificates(folder):
    ca_key, ca = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    key, csr, cert = (os.path.join(folder, n) for n in ("server.key", "server.csr", "server.pem"))
    ext = os.path.join(folder, "san.ext")
    sh("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
       "-days", "2", "-subj", "/CN=bench test CA")
    sh("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
       "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    sh("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
       "-out", cert, "-days", "2", "-extfile", ext)
    return ca, cert, key


def start_nginx(folder, docroot, cert, key):
    ports = {"http": free_port(), "https": free_port(), "limited": free_port()}
    conf = os.path.join(folder, "nginx.conf")
    with open(conf, "w") as f:
        f.write(f"""
load_module /usr/lib/nginx/modules/ngx_stream_module.so;
worker_processes 2;
pid {folder}/nginx.pid;
error_log {folder}/error.log;
events {{ worker_connections 256; }}
http {{
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path {folder}/tmp;
  proxy_temp_path {folder}/tmp;
  fastcgi_temp_path {folder}/tmp;
  uwsgi_temp_path {folder}/tmp;
  scgi_temp_path {folder}/tmp;
  server {{
    listen 127.0.0.1:{ports['http']};
    listen 127.0.0.1:{ports['https']} ssl;
    ssl_certificate {cert};
    ssl_certificate_key {key};
    root {docroot};
  }}
}}
stream {{
  server {{
    listen 127.0.0.1:{ports['limited']};
    proxy_pass 127.0.0.1:{ports['http']};
    proxy_download_rate {RATE};
  }}
}}
""")
    os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)
    subprocess.run(["nginx", "-p", folder, "-c", conf, "-g", "daemon on;"], check=True)
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", ports["http"]), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.05)
    return conf, ports


def measure(argv, scratch):
    """Runs argv under GNU time; returns (ok, wall seconds, cpu seconds, peak rss in KiB).

    GNU time forks the tool from a small process, so the peak RSS is the tool's own (a child
    forked from this Python process would inherit its high-water mark).
    """
    report = os.path.join(scratch, "time.txt")
    proc = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", report, *argv],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = proc.stderr.decode(errors="replace")
    if proc.returncode != 0:
        print(f"  {argv[0]} failed ({proc.returncode}): {err.strip()[:300]}", file=sys.stderr)
    with open(report) as f:
        wall, user, system, rss = f.read().split()[-4:]
    return proc.returncode == 0, float(wall), float(user) + float(system), int(rss)


def tools(fetch, baseline, loop, ca, scheme, port, name, out):
    url = f"{scheme}://127.0.0.1:{port}/{name}"
    tls = ["--ca-file", ca] if scheme == "https" else []
    table = {
        "vexmora-fetch": [fetch, "--connections", "8", *tls, url, out],
        "aria2c -x8 -s8": ["aria2c", "-x8", "-s8", "-q", "--allow-overwrite=true",
                           "--auto-file-renaming=false", "--console-log-level=error",
                           *(["--ca-certificate", ca] if tls else []),
                           "-d", os.path.dirname(out), "-o", os.path.basename(out), url],
        "curl": ["curl", "-sS", "-o", out, *(["--cacert", ca] if tls else []), url],
        "plain loop (2048 B)": [loop, *tls, str(port), f"/{name}", out],
    }
    if baseline:
        table["baseline fetch"] = [baseline, "--connections", "8", *tls, url, out]
    return table


def median_run(runs):
    """The run of median wall time among (wall, cpu, rss) triples."""
    ordered = sorted(runs)
    return ordered[(len(ordered) - 1) // 2]


def verdict(ok):
    return "met" if ok else "missed"


def durable_write(folder, size):
    """Wall seconds of writing `size` bytes with dd and fdatasync at the end."""
    path = os.path.join(folder, "durable.bin")
    os.sync()
    start = time.monotonic()
    sh("dd", "if=/dev/zero", f"of={path}", "bs=8M", f"count={size >> 23}", "conv=fdatasync")
    wall = time.monotonic() - start
    os.remove(path)
    return wall


def bdecode(data, i=0):
    """The bencoded value at `i` and the offset after it (enough for a state record)."""
    c = data[i:i + 1]
    if c == b"i":
        end = data.index(b"e", i)
        return int(data[i + 1:end]), end + 1
    if c in (b"l", b"d"):
        i, items = i + 1, []
        while data[i:i + 1] != b"e":
            value, i = bdecode(data, i)
            items.append(value)
        return (dict(zip(items[::2], items[1::2])) if c == b"d" else items), i + 1
    colon = data.index(b":", i)
    length = int(data[i:colon])
    return data[colon + 1:colon + 1 + length], colon + 1 + length


def claimed_bytes(state_path):
    """Bytes the state record claims (whole pieces), 0 without a usable record."""
    try:
        with open(state_path, "rb") as f:
            record, _ = bdecode(f.read())
        bits, piece, size = record[b"bitfield"], record[b"piece_size"], record[b"file_size"]
    except (OSError, ValueError, KeyError, TypeError, IndexError):
        return 0
    total = 0
    for i in range(record[b"piece_num"]):
        if bits[i // 8] & (0x80 >> (i % 8)):
            total += min(piece, size - i * piece)
    return total


def kill_case(fetch, url, out, size, label):
    """Starts vexmora-fetch, kills it with SIGKILL once half the file is in its data file, and
    returns (bytes in the data file, bytes the record claims)."""
    for leftover in (out, out + ".tmp", out + ".cfg"):
        if os.path.exists(leftover):
            os.remove(leftover)
    os.sync()
    proc = subprocess.Popen([fetch, "--connections", "8", url, out],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    start = time.monotonic()
    while proc.poll() is None:
        try:
            if os.stat(out + ".tmp").st_blocks * 512 >= size // 2:
                break
        except OSError:
            pass
        time.sleep(0.01)
    kill_after = time.monotonic() - start
    proc.kill()
    proc.wait()
    written = os.stat(out + ".tmp").st_blocks * 512 if os.path.exists(out + ".tmp") else 0
    written = min(written, size)
    claimed = claimed_bytes(out + ".cfg")
    print(f"{label:18} killed at {kill_after:.1f} s: {written / 2**20:.1f} MiB written, "
          f"{claimed / 2**20:.1f} MiB claimed", file=sys.stderr)
    return written, claimed


def tail_cases(fetch, work, repeat):
    """The scripted slow-connection cases; returns target lines."""
    lines = []
    fast, docroot = 4 << 20, os.path.join(work, "tail")
    os.makedirs(docroot, exist_ok=True)
    out_dir = os.path.join(work, "tail-out")
    os.makedirs(out_dir, exist_ok=True)
    for label, rule, slow, size in (("slow by order", "order", 100 << 10, 256 << 20),
                                    ("slow last byte", "last-byte", 100 << 10, 256 << 20),
                                    ("2 KiB/s by order", "order", 2 << 10, 8 << 20)):
        path = os.path.join(docroot, f"tail-{size}.bin")
        digest = make_file(path, size) if not os.path.exists(path) else file_digest(path)
        server = ScriptedServer(path, rule, slow, fast)
        ideal = size / (7 * fast + slow)
        out = os.path.join(out_dir, "tail.bin")
        walls = {}
        try:
            for tool, argv in (
                    ("vexmora-fetch", [fetch, "--connections", "8", "--no-proxy", server.url(), out]),
                    # -k1M lets aria2c split the 8 MiB file too (its default is 20 MiB).
                    ("aria2c -x8 -s8", ["aria2c", "-x8", "-s8", "-k1M", "-q", "--allow-overwrite=true",
                                        "--auto-file-renaming=false", "--no-conf",
                                        "--console-log-level=error", "-d", out_dir, "-o",
                                        "tail.bin", server.url()])):
                runs = []
                for _ in range(repeat):
                    for leftover in (out, out + ".tmp", out + ".cfg", out + ".aria2"):
                        if os.path.exists(leftover):
                            os.remove(leftover)
                    os.sync()
                    server.reset()
                    # A tool stuck behind the slow connection is stopped after two minutes.
                    ok, wall, cpu, _ = measure(["timeout", "-s", "KILL", "120", *argv], work)
                    good = ok and os.path.exists(out) and file_digest(out) == digest
                    runs.append((wall, cpu, server.sent if good else None))
                    print(f"{label:18} {tool:20} {wall:7.2f} s wall {cpu:6.2f} s cpu "
                          f"sent {server.sent / size:.3f} x the file"
                          f"{'' if good else ' WRONG OR MISSING OUTPUT'}", file=sys.stderr)
                walls[tool] = median_run(runs)
        finally:
            server.stop()
        ours, ref = walls["vexmora-fetch"], walls["aria2c -x8 -s8"]
        if ours[2] is None:
            lines.append(f"{label}: vexmora-fetch's file is wrong or missing (missed)")
            continue
        lines.append(f"{label}: wall {ours[0]:.2f} s <= 1.15 x ideal {ideal:.2f} s "
                     f"({ours[0] / ideal:.2f} x): {verdict(ours[0] <= 1.15 * ideal)}")
        lines.append(f"{label}: wall {ours[0]:.2f} s <= aria2c {ref[0]:.2f} s: "
                     f"{verdict(ours[0] <= ref[0])}")
        lines.append(f"{label}: server sent {ours[2] / size:.3f} x the file <= 1.05: "
                     f"{verdict(ours[2] <= 1.05 * size)}")
    return lines


def kill_cases(fetch, ports, docroot, work, big, durable_seconds):
    """kill -9 at the capped speed and at full speed; returns target lines."""
    lines = []
    name, size = big
    out = os.path.join(work, "kill-out", name)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    capped_rate = 8 * RATE
    for label, port in (("kill, capped", ports["limited"]), ("kill, full speed", ports["http"])):
        written, claimed = kill_case(fetch, f"http://127.0.0.1:{port}/{name}", out, size, label)
        lost = max(written - claimed, 0)
        if port == ports["limited"]:
            seconds = lost / capped_rate
            lines.append(f"{label}: {written / 2**20:.0f} MiB written, {lost / 2**20:.1f} MiB "
                         f"fetched again = {seconds:.2f} s of transfer <= 1 s: "
                         f"{verdict(seconds <= 1.0)}")
        else:
            durable_rate = size / durable_seconds
            seconds = lost / durable_rate
            lines.append(f"{label}: {written / 2**20:.0f} MiB written, {lost / 2**20:.1f} MiB "
                         f"fetched again = {seconds:.2f} s of durable writes "
                         f"({durable_rate / 1e6:.0f} MB/s) <= 2 s: {verdict(seconds <= 2.0)}")
        ok, _, _, _ = measure([fetch, "--connections", "8", f"http://127.0.0.1:{port}/{name}",
                               out], work)
        good = ok and file_digest(out) == file_digest(os.path.join(docroot, name))
        lines.append(f"{label}: the resumed run ends with the exact file: {verdict(good)}")
    return lines


def targets(rows, limit_seconds, durable=None):
    """Lines "met"/"missed" for the downloader's targets, from the table's rows."""
    lines = []
    by_label = {label: (size, results) for label, size, results in rows}
    ours, ref, curl, base = "vexmora-fetch", "aria2c -x8 -s8", "curl", "baseline fetch"
    for label, (size, results) in by_label.items():
        r, a = results.get(ours), results.get(ref)
        loopback = label.startswith(("http ", "https ")) and size >= (1 << 30)
        limited = label.startswith("limited")
        if (loopback or limited) and (r is None or a is None):
            lines.append(f"{label}: no result to judge (missed)")
            continue
        if loopback:
            lines.append(f"{label}: wall {r[0]:.2f} s <= aria2c {a[0]:.2f} s "
                         f"({r[0] / a[0]:.2f}): {verdict(r[0] <= a[0])}")
            # Over HTTPS the bound is 0.9 times aria2c's CPU.
            share = 0.9 if label.startswith("https ") else 1.0
            lines.append(f"{label}: CPU {r[1]:.2f} s <= {share} x aria2c {a[1]:.2f} s "
                         f"({r[1] / a[1]:.2f}): {verdict(r[1] <= share * a[1])}")
            c = results.get(curl)
            if c is not None:
                d = (durable or {}).get(size, 0.0)
                bound = max(c[0], d)
                lines.append(f"{label}: wall {r[0]:.2f} s <= 1.2 x max(curl {c[0]:.2f} s, "
                             f"durable write {d:.2f} s) ({r[0] / bound:.2f} x): "
                             f"{verdict(r[0] <= 1.2 * bound)}")
        if limited:
            lines.append(f"{label}: wall {r[0]:.2f} s <= aria2c {a[0]:.2f} s: "
                         f"{verdict(r[0] <= a[0])}")
            lines.append(f"{label}: wall {r[0]:.2f} s within 5 % of the limit "
                         f"{limit_seconds:.2f} s: {verdict(r[0] <= 1.05 * limit_seconds)}")
        b = results.get(base)
        if r is not None and b is not None:
            lines.append(f"{label}: peak RSS {r[2] / 1024:.1f} MiB <= baseline "
                         f"{b[2] / 1024:.1f} MiB: {verdict(r[2] <= b[2])}")
    if not any(base in results for _, _, results in rows):
        lines.append("peak RSS against the earlier build: not measured (no --baseline)")
    return lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--baseline", help="an earlier vexmora-fetch to compare with")
    parser.add_argument("--cases", default="http,https,limited")
    args = parser.parse_args()
    schemes = [c for c in args.cases.split(",") if c]

    fetch = os.path.join(args.build, "tools", "fetch", "vexmora-fetch")
    if not os.access(fetch, os.X_OK):
        sys.exit(f"no {fetch}: build the project first (scripts/build.sh plain)")
    work = tempfile.mkdtemp(prefix="vx-bench-")
    os.chmod(work, 0o755)  # nginx workers run as another user
    conf = None
    try:
        loop = os.path.join(work, "plain_loop")
        sh("c++", "-O2", "-std=c++20", "-o", loop, os.path.join(ROOT, "bench", "plain_loop.cpp"),
           "-lssl", "-lcrypto")
        docroot = os.path.join(work, "www")
        os.makedirs(docroot)
        sizes = [("big.bin", 1 << 30), ("medium.bin", 256 << 20)]
        if args.quick:
            sizes = [("big.bin", 64 << 20), ("medium.bin", 16 << 20)]
        digests = {name: make_file(os.path.join(docroot, name), size) for name, size in sizes}
        ca, cert, key = make_certificates(work)
        conf, ports = start_nginx(work, docroot, cert, key)
        out_dir = os.path.join(work, "out")
        os.makedirs(out_dir)

        durable = {}
        if {"http", "https", "kill"} & set(schemes):
            durable = {size: durable_write(work, size) for _, size in sizes}
            for size, wall in durable.items():
                print(f"durable write {size >> 20} MiB (dd, fdatasync): {wall:.2f} s",
                      file=sys.stderr)
        cases = [(scheme, name, size) for scheme in ("http", "https") if scheme in schemes
                 for name, size in sizes]
        if "limited" in schemes:
            cases.append(("limited", "medium.bin", dict(sizes)["medium.bin"]))
        limit_seconds = dict(sizes)["medium.bin"] / (8 * RATE)
        rows = []
        for scheme, name, size in cases:
            proto = "http" if scheme == "limited" else scheme
            label = f"{scheme} {size >> 20} MiB"
            results = {}
            for tool, argv in tools(fetch, args.baseline, loop, ca, proto, ports[scheme], name,
                                    os.path.join(out_dir, name)).items():
                if scheme == "limited" and tool.startswith("plain"):
                    continue
                runs = []
                repeat = 1 if scheme == "limited" else args.repeat
                for _ in range(repeat):
                    for leftover in (name, name + ".tmp", name + ".cfg", name + ".aria2"):
                        p = os.path.join(out_dir, leftover)
                        if os.path.exists(p):
                            os.remove(p)
                    # Every run starts with no dirty pages of an earlier one to write back.
                    os.sync()
                    ok, wall, cpu, rss = measure(argv, work)
                    good = ok and file_digest(os.path.join(out_dir, name)) == digests[name]
                    if not good:
                        print(f"  {label} {tool}: WRONG OR MISSING OUTPUT", file=sys.stderr)
                    if good:
                        runs.append((wall, cpu, rss))
                median = median_run(runs) if len(runs) == repeat else None
                results[tool] = median
                if runs and len(runs) > 1:
                    walls = ", ".join(f"{w:.2f}" for w, _, _ in runs)
                    print(f"{label:18} {tool:20} walls: {walls}", file=sys.stderr)
                if median:
                    print(f"{label:18} {tool:20} {median[0]:7.2f} s wall {median[1]:7.2f} s cpu "
                          f"{median[2] / 1024:7.1f} MiB rss {size / 1e6 / median[0]:8.1f} MB/s",
                          file=sys.stderr)
            rows.append((label, size, results))

        print()
        print("| case | tool | wall s | CPU s | peak RSS MiB | MB/s | wall/aria2c | CPU/aria2c "
              "| RSS/aria2c | MB/s vs plain loop |")
        print("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|")
        for label, size, results in rows:
            ref = results.get("aria2c -x8 -s8")
            loop_ref = results.get("plain loop (2048 B)")
            for tool, r in results.items():
                if r is None:
                    print(f"| {label} | {tool} | failed | | | | | | | |")
                    continue
                wall, cpu, rss = r
                mbs = size / 1e6 / wall
                ratio = (lambda a, b: f"{a / b:.2f}" if b else "-")
                print(f"| {label} | {tool} | {wall:.2f} | {cpu:.2f} | {rss / 1024:.1f} | {mbs:.0f} "
                      f"| {ratio(wall, ref[0]) if ref else '-'} | {ratio(cpu, ref[1]) if ref else '-'} "
                      f"| {ratio(rss, ref[2]) if ref else '-'} "
                      f"| {ratio(loop_ref[0], wall) if loop_ref else '-'} |")
        print()
        for size, wall in durable.items():
            print(f"durable write of {size >> 20} MiB (dd, fdatasync): {wall:.2f} s")
        print()
        print(f"Targets (median of {args.repeat} runs; the limited case runs once):")
        for line in targets(rows, limit_seconds, durable):
            print(f"- {line}")
        if "tail" in schemes:
            for line in tail_cases(fetch, work, 1 if args.repeat < 3 else 3):
                print(f"- {line}")
        if "kill" in schemes:
            for line in kill_cases(fetch, ports, docroot, work, sizes[0], durable[sizes[0][1]]):
                print(f"- {line}")
    finally:
        if conf:
            subprocess.run(["nginx", "-p", work, "-c", conf, "-s", "stop"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.3)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
