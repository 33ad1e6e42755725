#!/usr/bin/env bash
# GET /ping over HTTPS keep-alive: the clinic server against nginx serving a 4-byte file
# with the same certificate, both measured by wrk inside a private network namespace.
#   bench/server/run.sh [path/to/server_bench_main]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build/release/bench/server/server_bench_main}"
duration="${DURATION:-10s}"

if [[ "${NV_IN_NETNS:-}" != 1 ]]; then
  for tool in wrk nginx; do
    if ! command -v "$tool" >/dev/null && ! [[ -x /usr/sbin/$tool ]]; then
      echo "installing $tool (benchmark only)"
      DEBIAN_FRONTEND=noninteractive apt-get install -y "$tool" >/dev/null
    fi
  done
  [[ -x "$bin" ]] || { echo "build it first: cmake --build --preset release --target server_bench_main" >&2; exit 1; }
  exec unshare -n env NV_IN_NETNS=1 "$0" "$bin"
fi

ip link set lo up
work="$(mktemp -d)"
server_pid=""
nginx_pid=""
cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [[ -n "$nginx_pid" ]] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$bin" 14678 > "$work/server.out" &
server_pid=$!
for _ in $(seq 100); do [[ -s "$work/server.out" ]] && break; sleep 0.05; done
data_dir="$(head -1 "$work/server.out")"

mkdir -p "$work/www"
printf pong > "$work/www/ping"
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx.err;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work; proxy_temp_path $work; fastcgi_temp_path $work;
  uwsgi_temp_path $work; scgi_temp_path $work;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:14679 ssl;
    ssl_certificate $data_dir/server.crt;
    ssl_certificate_key $data_dir/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/www;
    location = /ping { default_type text/plain; }
  }
}
CONF
nginx_bin="$(command -v nginx || echo /usr/sbin/nginx)"
"$nginx_bin" -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
sleep 0.5

rate() { awk '/Requests\/sec/ {print $2}'; }
p99() { awk '$1 == "99%" {print $2}'; }

ours4="$(wrk -t 2 -c 4 -d "$duration" https://127.0.0.1:14678/ping | tee "$work/ours4" | rate)"
nginx4="$(wrk -t 2 -c 4 -d "$duration" https://127.0.0.1:14679/ping | tee "$work/nginx4" | rate)"
ours50_p99="$(wrk -t 4 -c 50 -d "$duration" --latency https://127.0.0.1:14678/ping | tee "$work/ours50" | p99)"
ours50="$(rate < "$work/ours50")"
nginx50_p99="$(wrk -t 4 -c 50 -d "$duration" --latency https://127.0.0.1:14679/ping | tee "$work/nginx50" | p99)"
nginx50="$(rate < "$work/nginx50")"

echo "4 connections:  ours ${ours4} req/s, nginx ${nginx4} req/s, ratio $(awk -v a="$ours4" -v b="$nginx4" 'BEGIN {printf "%.2f", a / b}') (target >= 0.5)"
echo "50 connections: ours ${ours50} req/s, nginx ${nginx50} req/s, ratio $(awk -v a="$ours50" -v b="$nginx50" 'BEGIN {printf "%.2f", a / b}') (target >= 0.8)"
echo "50 connections: p99 latency ours ${ours50_p99} (target < 5ms), nginx ${nginx50_p99}"
