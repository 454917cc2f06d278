#!/usr/bin/env bash
# Load test of the demo home page: `zefra serve` rendering it on every request,
# beside nginx serving the same page saved as a static file, in one run.
# Usage: bench/serve_bench.sh [BUILD_DIR]   (default build-release; needs wrk and nginx)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build-release}
ZEFRA="$BUILD/bin/zefra"
[ -x "$ZEFRA" ] || { echo "build first: cmake -S . -B $BUILD -DCMAKE_BUILD_TYPE=Release && cmake --build $BUILD" >&2; exit 2; }
WORK=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; nginx -p "$WORK/nginx" -c nginx.conf -s stop 2>/dev/null; rm -rf "$WORK"' EXIT

"$ZEFRA" init "$WORK/site" --demo >/dev/null
# wrk opens all its connections from one address: allow them.
sed -i 's/^max_connections_per_address = .*/max_connections_per_address = 256/' "$WORK/site/site.toml"
"$ZEFRA" serve "$WORK/site" --port 18181 --threads "$(nproc)" >/dev/null &
sleep 1
mkdir -p "$WORK/nginx/html" "$WORK/nginx/logs"
curl -s http://127.0.0.1:18181/ > "$WORK/nginx/html/index.html"
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  server { listen 127.0.0.1:18182; root $WORK/nginx/html; }
}
CONF
nginx -p "$WORK/nginx" -c nginx.conf

for target in "zefra serve (rendered) http://127.0.0.1:18181/" "nginx (static file) http://127.0.0.1:18182/index.html"; do
  url=${target##* }
  echo "== ${target% *}"
  wrk -t2 -c64 -d10s --latency "$url" | grep -E "Requests/sec|Latency|50%|99%"
done
