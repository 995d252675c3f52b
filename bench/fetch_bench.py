#!/usr/bin/env python3
"""Download benchmark: vexmora-fetch against aria2c, curl and a plain read loop.

Serves random files of 1 GiB and 256 MiB from nginx on 127.0.0.1 over HTTP, over HTTPS
(certificate of a test CA made here) and through a port with a true per-connection rate
limit (the stream module's proxy_download_rate in front of the HTTP port), downloads them
with each tool in the same run, checks every digest and prints wall seconds, CPU seconds,
peak RSS and MB/s per tool with the ratios to aria2c.

    bench/fetch_bench.py [--build DIR] [--repeat N] [--quick]

--build is the build folder holding tools/fetch/vexmora-fetch (default: build). --repeat
runs each download N times and keeps the fastest (default 3). --quick uses 64 MiB and 16 MiB
files. Not part of CI.
"""
import argparse
import hashlib
import os
import shutil
import socket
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


def tools(fetch, loop, ca, scheme, port, name, out):
    url = f"{scheme}://127.0.0.1:{port}/{name}"
    tls = ["--ca-file", ca] if scheme == "https" else []
    return {
        "vexmora-fetch": [fetch, "--connections", "8", *tls, url, out],
        "aria2c -x8 -s8": ["aria2c", "-x8", "-s8", "-q", "--allow-overwrite=true",
                           "--auto-file-renaming=false", "--console-log-level=error",
                           *(["--ca-certificate", ca] if tls else []),
                           "-d", os.path.dirname(out), "-o", os.path.basename(out), url],
        "curl": ["curl", "-sS", "-o", out, *(["--cacert", ca] if tls else []), url],
        "plain loop (2048 B)": [loop, *tls, str(port), f"/{name}", out],
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()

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

        cases = [(scheme, name, size) for scheme in ("http", "https") for name, size in sizes]
        cases.append(("limited", "medium.bin", dict(sizes)["medium.bin"]))
        rows = []
        for scheme, name, size in cases:
            proto = "http" if scheme == "limited" else scheme
            label = f"{scheme} {size >> 20} MiB"
            results = {}
            for tool, argv in tools(fetch, loop, ca, proto, ports[scheme], name,
                                    os.path.join(out_dir, name)).items():
                if scheme == "limited" and tool.startswith("plain"):
                    continue
                best = None
                repeat = 1 if scheme == "limited" else args.repeat
                for _ in range(repeat):
                    for leftover in (name, name + ".tmp", name + ".cfg", name + ".aria2"):
                        p = os.path.join(out_dir, leftover)
                        if os.path.exists(p):
                            os.remove(p)
                    ok, wall, cpu, rss = measure(argv, work)
                    good = ok and file_digest(os.path.join(out_dir, name)) == digests[name]
                    if not good:
                        print(f"  {label} {tool}: WRONG OR MISSING OUTPUT", file=sys.stderr)
                    if good and (best is None or wall < best[0]):
                        best = (wall, cpu, rss)
                results[tool] = best
                if best:
                    print(f"{label:18} {tool:20} {best[0]:7.2f} s wall {best[1]:7.2f} s cpu "
                          f"{best[2] / 1024:7.1f} MiB rss {size / 1e6 / best[0]:8.1f} MB/s",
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
    finally:
        if conf:
            subprocess.run(["nginx", "-p", work, "-c", conf, "-s", "stop"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(0.3)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
