#!/usr/bin/env bash
# The main job: the setup installs the demo product from a local server.
#
#   bash scripts/demo.sh              set up, build, then run the demo
#   bash scripts/demo.sh --headless   the same under a private Xvfb even when a display exists
#   bash scripts/demo.sh --release    the same with the stripped release setup (out/release/,
#                                     made by scripts/release.sh)
#   bash scripts/demo.sh --check --no-build   (tests) use the existing build, exit non-zero
#                                     when the installation does not complete
#   --keyboard   (headless) drive the window with key presses only, no mouse
#   --atspi      (headless) drive it as a screen reader does, through the accessibility bus
#                of a private D-Bus session (scripts/atspi_check.py)
#   --wayland    as --atspi, under weston's headless backend (GDK_BACKEND=wayland) instead
#                of Xvfb; no screenshots, no banner checks (they read the X screen)
#
# What it does: packs the demo product with vexmora-pack (a maker file, a fresh signing key):
# the signed full installer and the channel build of the setup (address table pointing at the
# local server, settings with the CA and the maker's key); starts nginx on 127.0.0.1 with a
# throw-away certificate authority, serving the installer and its signature, answering the
# country lookup and recording the analytics events it receives (printed at the end); runs
# the channel build. With --check it also compares the installed files with the payload,
# checks the launcher entry, and runs the product's uninstaller after the setup has closed.
# On your display you click Install yourself. Without a display (or with --headless) it runs
# under Xvfb, clicks Install with real X input, waits for the finish page, clicks Start, and
# reports where the product was installed, with screenshots in out/demo/screenshots/ (among
# them the first and the second banner of the carousel, which the same server lists). With
# --check, any GDK or GTK critical or warning the setup prints fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

headless=0 check=0 build=1 release=0 drive=mouse server=x11
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    --check) check=1; headless=1 ;;
    --no-build) build=0 ;;
    --release) release=1 ;;
    --keyboard) drive=keyboard; headless=1 ;;
    --atspi) drive=atspi; headless=1 ;;
    --wayland) drive=atspi; headless=1; server=wayland ;;
    *) echo "usage: $0 [--headless] [--check] [--no-build] [--release] [--keyboard | --atspi | --wayland]" >&2; exit 2 ;;
  esac
done
[ -n "${DISPLAY:-}" ] || headless=1

if ((release)); then
  build_dir="$root/build-release"
  setup_exe="$root/out/release/vexmora-setup"
  rc="$root/out/release/vexmora-rc"
  sign="$root/out/release/vexmora-sign"
  pack="$root/out/release/vexmora-pack"
else
  build_dir="${VEXMORA_BUILD_DIR:-$root/build}"
  setup_exe="$build_dir/Window/vexmora-setup"
  rc="$build_dir/tools/vexmora-rc"
  sign="$build_dir/tools/vexmora-sign"
  pack="$build_dir/tools/pack/vexmora-pack"
fi
demo_product="$build_dir/tools/demo-product/Voxalune.exe"
if ((build)); then
  bash scripts/install-deps.sh
  if ((release)); then bash scripts/release.sh --no-deps; else bash scripts/build.sh plain; fi
fi
for tool in "$setup_exe" "$rc" "$sign" "$pack" "$demo_product"; do
  [ -x "$tool" ] || { echo "demo: $tool is missing (build first)" >&2; exit 1; }
done

demo="${VEXMORA_DEMO_DIR:-$root/out/demo}"
rm -rf "$demo"
mkdir -p "$demo"/{www/producturl,nginx,pki,programs,screenshots,setup,state,product/payload/docs}
log() { printf '=== %s\n' "$*"; }

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# --- a throw-away CA and a server certificate for 127.0.0.1 ---------------------------------
log "certificate authority and server certificate"
pki="$demo/pki"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Vexmora demo CA" \
  -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$pki/ext.cnf"
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" \
  -CAcreateserial -days 2 -extfile "$pki/ext.cnf" -out "$pki/server.pem" 2>/dev/null

port=$(free_port)
base="https://127.0.0.1:$port"

# --- the release: vexmora-pack makes the signed installer and the channel build --------------
log "the demo product packed with vexmora-pack"
product_dir="$demo/product"
cp "$demo_product" "$product_dir/payload/Voxalune.exe"
printf 'Vexmora Voxalune, the demo product.\n' > "$product_dir/payload/docs/README.txt"
chmod 0644 "$product_dir/payload/docs/README.txt"
cp resources/icon.png "$product_dir/icon.png"
"$sign" keygen "$product_dir/maker.pem" >/dev/null
cat > "$product_dir/settings.ini" <<INI
[Settings]
ProductServiceHost=127.0.0.1:$port
CountryLookupHost=127.0.0.1:$port
AnalyticsHost=127.0.0.1:$port
MeasurementId=G-DEMO000001
ApiSecret=DemoApiSecret000000001
LookupSecret=DemoLookupSecret1
TlsCaFile=$pki/ca.pem
INI
cat > "$product_dir/maker.ini" <<INI
[Product]
Name=Vexmora Voxalune
Brand=Vexmora
Folder=Vexmora Voxalune
Executable=Voxalune.exe
Payload=payload
Version=1.0.0
RunAsAdmin=0
Icon=icon.png
[Release]
BaseUrl=$base/vexmora/
SigningKey=maker.pem
Setup=$setup_exe
Settings=settings.ini
INI
"$pack" "$product_dir/maker.ini" "$demo/release"
installer=$(echo "$demo/release/www/"*-installer)
printf '<html><body><h1>Vexmora Voxalune</h1></body></html>\n' > "$demo/www/producturl/index.html"

# --- the carousel: three banners and the service's list (written once the port is known) ---
log "carousel banners"
mkdir -p "$demo/www/banners" "$demo/www/downloader"
banner_colours=('#3b2f8f' '#1f7a5c' '#b0532a')
for i in 1 2 3; do
  convert -size 650x290 "xc:${banner_colours[i-1]}" -fill white -font DejaVu-Sans-Bold \
    -pointsize 40 -gravity center -annotate +0-10 "Vexmora Voxalune" \
    -pointsize 22 -annotate +0+40 "Banner $i of 3" "$demo/www/banners/banner$i.png"
done
# The installer trickles in (eight connections at this rate need some 22 seconds), so the
# banners (one every 4 seconds) go round more than once while it downloads, also after a
# screen reader's or the keyboard's first steps have taken a part of that time.
rate_k=$(( $(stat -c %s "$installer") / (8 * 22 * 1024) + 1 ))

# --- nginx on 127.0.0.1 ----------------------------------------------------------------------
python3 - "$demo/www" "https://127.0.0.1:$port" <<'PY'
import hashlib, json, sys
www, base = sys.argv[1], sys.argv[2]
images = []
for i in (1, 2, 3):
    data = open(f"{www}/banners/banner{i}.png", "rb").read()
    images.append({"url": f"{base}/banners/banner{i}.png", "md5": hashlib.md5(data).hexdigest()})
reply = {"code": 1, "message": "ok", "data": {"list": images}}
open(f"{www}/downloader/carousel.json", "w").write(json.dumps(reply))
PY
sink_port=$(free_port)  # the collection endpoint's back end: nginx logs the body on the way
cat > "$demo/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
$( [ "$(id -u)" -eq 0 ] && echo "user root;" )
pid $demo/nginx/nginx.pid;
error_log $demo/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log $demo/nginx/access.log;
  client_body_temp_path $demo/nginx/body;
  proxy_temp_path $demo/nginx/proxy;
  fastcgi_temp_path $demo/nginx/fastcgi;
  uwsgi_temp_path $demo/nginx/uwsgi;
  scgi_temp_path $demo/nginx/scgi;
  types { application/octet-stream exe sig; text/html html; image/png png; }
  log_format analytics escape=json '"\$request_body"';
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $pki/server.pem;
    ssl_certificate_key $pki/server.key;
    root $demo/www;
    # A modest rate per connection, so the download page can be seen working.
    location /vexmora/ { alias $demo/release/www/; limit_rate ${rate_k}k; }
    location = /producturl { try_files /producturl/index.html =404; }
    location = /downloader/carousel {
      default_type application/json;
      try_files /downloader/carousel.json =404;
    }
    # Analytics: the country lookup, and the collection endpoint that records each event.
    location = /api/tool/ip_info {
      default_type application/json;
      return 200 '{"code":1,"data":{"countryCode":"DE"}}';
    }
    location = /mp/collect {
      client_body_buffer_size 64k;
      access_log $demo/nginx/analytics.log analytics;
      proxy_pass http://127.0.0.1:$sink_port;
    }
  }
  server {
    listen 127.0.0.1:$sink_port;
    access_log off;
    location / { return 204; }
  }
}
CONF
log "nginx on https://127.0.0.1:$port/"
nginx -c "$demo/nginx/nginx.conf" -p "$demo/nginx" &
pids+=($!)
for _ in $(seq 50); do
  curl -sf --cacert "$pki/ca.pem" -o /dev/null "$base/vexmora/$(basename "$installer").sig" && break
  sleep 0.2
done
curl -sf --cacert "$pki/ca.pem" -o /dev/null "$base/vexmora/$(basename "$installer").sig" \
  || { echo "demo: nginx did not come up"; cat "$demo/nginx/error.log"; exit 1; }

# --- the channel build of the setup ----------------------------------------------------------
setup="$demo/setup/vexmora-setup"
cp "$demo/release/Vexmora-Voxalune-online-setup" "$setup"

export VEXMORA_PROGRAMS_DIR="$demo/programs"
export VEXMORA_STATE_DIR="$demo/state"  # the analytics identifier stays in the demo folder
unset DO_NOT_TRACK  # the events go to the local server only
export VEXMORA_APPLICATIONS_DIR="$demo/applications"  # the launcher entry stays in the demo folder
work="$VEXMORA_PROGRAMS_DIR/vexmora_down/vexmora-setup"
product="$VEXMORA_PROGRAMS_DIR/Vexmora Voxalune/Voxalune.exe"
setup_log="$work/Log/vexmora_down.log"

# The events the collection endpoint received, in order; with --check, all four must be there.
print_events() {
  log "analytics events received by the local collection endpoint:"
  python3 - "$demo/nginx/analytics.log" "$check" <<'PY'
import json, sys
path, check = sys.argv[1], sys.argv[2] == "1"
names = []
try:
    lines = open(path, encoding="utf-8").read().splitlines()
except OSError:
    lines = []
for line in lines:
    event = json.loads(json.loads(line))["events"][0]
    names.append(event["name"])
    print(f"  {len(names)}. {event['name']}  (country: {event['params']['event_ip'] or '-'})")
expected = ["Open_Downloader", "Downloader_Start_Install", "Downloader_Installed", "Installed_Succeed"]
if check and names != expected:
    sys.exit(f"demo: expected the events {expected}, got {names}")
PY
}

if ((!headless)); then
  log "starting the setup on your display; click Install"
  "$setup" || true
  [ -x "$product" ] && log "the product was installed at: $product"
  print_events
  exit 0
fi

# --- headless: Xvfb with real X input, or weston's headless backend --------------------------
wait_for() {  # wait_for SECONDS description command...
  local limit=$1 what=$2; shift 2
  for _ in $(seq $((limit * 5))); do "$@" && return 0; sleep 0.2; done
  echo "demo: timed out waiting for $what" >&2
  return 1
}
log_has() { grep -q -- "$1" "$setup_log" 2>/dev/null; }

if [ "$server" = wayland ] && ! command -v weston >/dev/null; then
  echo "demo: weston is not installed (skipped)" >&2
  exit 77
fi
# A runtime folder of this run's own (short enough for socket paths) for the setup's
# single-instance lock and restore socket: a setup that another run on the machine shows at
# the same time is then not taken for a running copy of this one, which would only restore
# that window and end. The compositor's socket and the accessibility bus go there too.
runtime=$(mktemp -d)
cleanup_runtime() { cleanup; rm -rf "$runtime"; }
trap cleanup_runtime EXIT
export XDG_RUNTIME_DIR="$runtime"
if [ "$server" = wayland ]; then
  weston --backend=headless-backend.so --shell=desktop-shell.so --idle-time=0 --no-config \
    --socket=wayland-demo >"$demo/weston.log" 2>&1 &
  pids+=($!)
  wait_for 20 "weston's socket" test -S "$runtime/wayland-demo" || { cat "$demo/weston.log"; exit 1; }
  export WAYLAND_DISPLAY=wayland-demo GDK_BACKEND=wayland
  unset DISPLAY
  log "weston's headless backend on $WAYLAND_DISPLAY"
else
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp >"$demo/display" 2>"$demo/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$demo/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$demo/display")"
  unset WAYLAND_DISPLAY
  log "Xvfb on $DISPLAY"
fi

shot() {
  [ "$server" = x11 ] || return 0
  import -window root "$demo/screenshots/$1.png" && log "screenshot: $demo/screenshots/$1.png"
}

if [ "$drive" = atspi ]; then
  # A private session bus; the accessibility bus is started on it on demand.
  dbus-daemon --session --nofork --print-address=3 3>"$demo/bus" 2>"$demo/dbus.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$demo/bus" ] && break; sleep 0.1; done
  export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$demo/bus")"
  unset NO_AT_BRIDGE
  log "private session bus $DBUS_SESSION_BUS_ADDRESS"
fi

"$setup" >"$demo/setup.out" 2>&1 &
setup_pid=$!
pids+=($setup_pid)
if [ "$server" = x11 ]; then
  wait_for 60 "the setup window" xdotool search --onlyvisible --class vexmora-setup >/dev/null
  window=$(xdotool search --onlyvisible --class vexmora-setup | head -n1)
  eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y, WIDTH, HEIGHT
  caption=(--title "$(xdotool getwindowname "$window")")
else  # the compositor is not asked; the screen reader finds the window on the bus
  caption=(--product "Vexmora Voxalune")
fi
shot home
# Install sits centred, 226 px below the window's top edge and 42 px high.
click() { xdotool mousemove "$((X + $1))" "$((Y + $2))" click 1; }
# Key presses go to the window that has the keyboard (Xvfb has no window manager to give
# it, so the script does, as a desktop would).
focus() { xdotool windowfocus --sync "$1"; }
key() { xdotool key --delay 200 "$@"; }
windows() { xdotool search --onlyvisible --pid "$setup_pid" 2>/dev/null | wc -l; }
atspi() { /usr/bin/python3 "$root/scripts/atspi_check.py" --pid "$setup_pid" "${caption[@]}" "$@"; }

case "$drive" in
  mouse)
    log "clicking Install"
    click 325 247 ;;
  keyboard)
    # Install has the focus. Tab to the customise switch and open the path panel, Tab to
    # Browse (the read-only path field is passed) and open the folder chooser with Return,
    # close it with Escape, then Shift+Tab back to Install and press Return.
    focus "$window"
    log "keys: Tab Tab Tab space (open the path panel)"
    key Tab Tab Tab space
    wait_for 10 "the path panel" bash -c "xdotool getwindowgeometry '$window' | grep -q 'x435'"
    shot keyboard-panel
    log "keys: Tab Return (Browse opens the folder chooser)"
    key Tab Return
    wait_for 30 "the folder chooser" bash -c "[ \$(xdotool search --onlyvisible --pid $setup_pid | wc -l) -ge 2 ]"
    shot keyboard-chooser
    chooser=$(xdotool search --onlyvisible --pid "$setup_pid" | grep -vx "$window" | head -n1)
    focus "$chooser"
    key Escape
    wait_for 30 "the folder chooser to close" bash -c "[ \$(xdotool search --onlyvisible --pid $setup_pid | wc -l) -eq 1 ]"
    focus "$window"
    log "keys: Shift+Tab x4 Return (Install)"
    key shift+Tab shift+Tab shift+Tab shift+Tab
    shot keyboard-install
    key Return ;;
  atspi)
    log "screen reader: checking the home page and invoking Install"
    atspi --phase install ;;
esac
wait_for 60 "the download page" log_has "UpdateWindowSate:kWindow_Downloading"
sleep 1
shot banner
# The carousel: each banner is told by its colour in the banner's top-left corner.
banner_is() {  # banner_is N: the screen shows banner N
  local probe="$demo/screenshots/.probe.png" want
  want=$(convert "$demo/www/banners/banner$1.png" -format '%[pixel:p{30,30}]' info:)
  import -window root "$probe" 2>/dev/null &&
    [ "$(convert "$probe" -format "%[pixel:p{$((X + 30)),$((Y + 30))}]" info:)" = "$want" ] &&
    mv "$probe" "$demo/screenshots/banner-$1.png"
}
for i in 1 2; do
  [ "$server" = x11 ] || break
  if wait_for 30 "banner $i of the carousel" banner_is "$i"; then
    log "screenshot: $demo/screenshots/banner-$i.png"
  elif ((check)); then
    exit 1
  fi
done
rm -f "$demo/screenshots/.probe.png"
wait_for 180 "the finish page" log_has "InstallExeFinish"
sleep 1.5
shot finish
[ -x "$product" ] || { echo "demo: the product is missing at $product" >&2; exit 1; }
log "the product was installed at: $product"
launcher="$VEXMORA_APPLICATIONS_DIR/vexmora-Vexmora-Voxalune.desktop"
if ((check)); then  # every payload entry installed with its bytes and mode, and the launcher
  while IFS= read -r -d '' entry; do
    installed="$(dirname "$product")/${entry#"$product_dir/payload/"}"
    [ "$(stat -c %a "$entry")" = "$(stat -c %a "$installed" 2>/dev/null)" ] &&
      { [ -d "$entry" ] || cmp -s "$entry" "$installed"; } ||
      { echo "demo: $installed differs from the payload" >&2; exit 1; }
  done < <(find "$product_dir/payload" -mindepth 1 -print0)
  grep -qF "Exec=\"$product\"" "$launcher" || { echo "demo: no launcher entry $launcher" >&2; exit 1; }
  log "every payload file installed with its mode; launcher entry $launcher"
fi
log "domain file: $(cat "$(dirname "$product")/domain" 2>/dev/null || echo '(none)')"
case "$drive" in
  mouse) log "clicking Start"; click 325 247 ;;
  keyboard) log "keys: Return (Start has the focus)"; focus "$window"; key Return ;;
  atspi) log "screen reader: invoking Start"; atspi --phase start ;;
esac
# The product of this run only (its full path), not one another run has started.
wait_for 30 "the product to start" pgrep -f -- "$product" >/dev/null
if [ "$drive" = atspi ]; then
  /usr/bin/python3 "$root/scripts/atspi_check.py" --title "Vexmora Voxalune" --phase product
else
  sleep 1.5
fi
shot product
pkill -f -- "$product" || true
wait_for 30 "the setup to close" bash -c "! kill -0 $setup_pid 2>/dev/null"
log "the setup closed; its log ($setup_log):"
cat "$setup_log"
print_events
# GDK and GTK stay quiet in the setup through the whole installation (the product started at
# the end writes to the same output, under its own name).
if ((check)) && grep -E "^\($(basename "$setup"):[0-9]+\): (Gdk|Gtk)-(CRITICAL|WARNING)" \
  "$demo/setup.out"; then
  echo "demo: the setup printed GDK or GTK criticals or warnings ($demo/setup.out)" >&2
  exit 1
fi
if ((check)); then
  log "uninstalling: $(dirname "$product")/uninstall"
  "$(dirname "$product")/uninstall"
  # Only what the installation made goes; the setup's domain tag stays.
  left=$(cd "$(dirname "$product")" 2>/dev/null && find . -mindepth 1 | paste -sd' ' || true)
  [ -z "$left" ] || [ "$left" = "./domain" ] || { echo "demo: the uninstaller left $left" >&2; exit 1; }
  [ ! -e "$launcher" ] || { echo "demo: the uninstaller left $launcher" >&2; exit 1; }
fi
log "done"
