#!/usr/bin/env python3
"""Download benchmark: vexmora-fetch against aria2c, curl and a plain read loop.

Serves random files of 1 GiB and 256 MiB from nginx on 127.0.0.1 over HTTP, over HTTPS
(certificate of a test CA made here) and through a port with a true per-connection rate
limit (the stream module's proxy_download_rate in front of the HTTP port), downloads them
with each tool in the same run, checks every digest and prints the median wall seconds, CPU
seconds, peak RSS and MB/s per tool with the ratios to aria2c, then a line per target, "met"
or "missed".

    bench/fetch_bench.py [--build DIR] [--repeat N] [--quick] [--baseline FETCH]
                         [--cases http,https,limited]

--build is the build folder holding tools/fetch/vexmora-fetch (default: build). --repeat
runs each download N times and takes the median (default 5; the rate-limited case runs
once). --quick uses 64 MiB and 16 MiB files. --baseline adds another vexmora-fetch (an
earlier build) to the same run, for the peak-memory target. --cases picks the schemes.
Not part of CI.

Targets: on the 1 GiB files over HTTP and HTTPS, vexmora-fetch's wall and CPU seconds at or
below aria2c's, and over HTTP its wall within 1.5 times curl's; through the limited port,
its wall at or below aria2c's and within 5 % of what eight capped connections allow; its
peak RSS at or below the baseline's in every case.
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


def targets(rows, limit_seconds):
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
            lines.append(f"{label}: CPU {r[1]:.2f} s <= aria2c {a[1]:.2f} s "
                         f"({r[1] / a[1]:.2f}): {verdict(r[1] <= a[1])}")
            c = results.get(curl)
            if label.startswith("http ") and c is not None:
                lines.append(f"{label}: wall {r[0]:.2f} s <= 1.5 x curl {c[0]:.2f} s "
                             f"({r[0] / c[0]:.2f} x): {verdict(r[0] <= 1.5 * c[0])}")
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
        print(f"Targets (median of {args.repeat} runs; the limited case runs once):")
        for line in targets(rows, limit_seconds):
            print(f"- {line}")
    finally:
        if conf:
            subprocess.run(["nginx", "-p", work, "-c", conf, "-s", "stop"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.3)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
