#!/usr/bin/env bash
# Measures the family service's HTTP front from outside: starts the service
# of BUILD (pinned to two cores, as the goal is stated), runs
# bench_front_load's scenarios against it, then the child dashboard with
# 32 connections under wrk (Debian package "wrk", for measuring only),
# side by side with the service of BASE_BUILD when given (e.g. a build of
# main). Prints the figures; leaves nothing running.
#
#   bench/front_load.sh BUILD_DIR [BASE_BUILD_DIR]
#   SERVICE_CORES (default 0,1), CLIENT_CORES (default 2-7), DURATION (wrk, default 10s),
#   ROUNDS (dashboard rounds per build, alternating, default 2), LOAD=0 skips the front scenarios,
#   OPTIONS (more options for this build's service, e.g. "--io-threads 1")
set -euo pipefail

build=$(realpath "$1")
base=${2:+$(realpath "$2")}
service_cores=${SERVICE_CORES:-0,1}
client_cores=${CLIENT_CORES:-2-7}
duration=${DURATION:-10s}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# start_service BINARY NAME PORT [OPTIONS...]: sets $service_pid.
start_service() {
  local binary=$1 name=$2 port=$3
  shift 3
  mkdir -p "$work/$name"
  taskset -c "$service_cores" "$binary" --listen "127.0.0.1:$port" --database "sqlite:$work/$name/family.db" \
    --timezone UTC --quiet "$@" 2>"$work/$name/log" &
  service_pid=$!
  pids+=("$service_pid")
  for _ in $(seq 100); do
    curl -sf "http://127.0.0.1:$port/healthz" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "service $name did not start:" >&2
  cat "$work/$name/log" >&2
  exit 1
}

stop_service() {
  kill "$service_pid"
  wait "$service_pid" || true
}

# A family with one paired child, twelve tasks and six rewards; prints the
# child's token.
child_token() {
  python3 - "$1" <<'PY'
import json, sys, urllib.request
base = "http://127.0.0.1:%s" % sys.argv[1]
def call(path, body, token=None):
    request = urllib.request.Request(base + path, json.dumps(body).encode(), {"Content-Type": "application/json"})
    if token:
        request.add_header("Authorization", "Bearer " + token)
    return json.load(urllib.request.urlopen(request))
parent = call("/api/families", {"name": "Нагрузкины", "parent_name": "мама", "password": "benchmark-password"})["token"]
child = call("/api/children", {"name": "Ребёнок"}, parent)["id"]
key = call("/api/children/%d/invite" % child, {}, parent)["key"]
token = call("/api/pair", {"key": key})["token"]
for cadence in ("daily", "weekly", "monthly"):
    call("/api/task-lists", {"child_id": child, "titles": ["%s дело %d" % (cadence, i) for i in range(4)],
                             "cadence": cadence, "points": 10}, parent)
for i in range(6):
    call("/api/rewards", {"title": "Награда %d" % i, "cost": 50, "domain": "chores"}, parent)
print(token)
PY
}

dashboard() {
  local binary=$1 name=$2 port=$3
  shift 3
  start_service "$binary" "$name" "$port" "$@"
  local token
  token=$(child_token "$port")
  echo "== child dashboard, 32 connections, $duration, service on cores $service_cores: $name"
  taskset -c "$client_cores" wrk -t4 -c32 -d"$duration" --latency -H "Authorization: Bearer $token" \
    "http://127.0.0.1:$port/api/child/dashboard" | grep -E "Requests/sec|Latency|50%|99%|Non-2xx|Socket errors" || true
  stop_service
}

load=$build/bench/bench_front_load
if [ -x "$load" ] && [ "${LOAD:-1}" != 0 ]; then
  open=(--max-connections 20000 --max-connections-per-address 0)
  start_service "$build/service/zelmora-family-service" front 18801 "${open[@]}"
  echo "== /healthz latency and memory, service on cores $service_cores"
  taskset -c "$client_cores" "$load" 18801 "$service_pid" quiet
  taskset -c "$client_cores" "$load" 18801 "$service_pid" idle 10000
  taskset -c "$client_cores" "$load" 18801 "$service_pid" drip 1000
  taskset -c "$client_cores" "$load" 18801 "$service_pid" poll 200
  taskset -c "$client_cores" "$load" 18801 "$service_pid" flood 30
  taskset -c "$client_cores" "$load" 18801 "$service_pid" ranges 30
  stop_service
fi

# Alternating rounds, so neither build profits from going first or from a
# quieter moment of a shared machine.
read -r -a options <<<"${OPTIONS:-}"
port=18802
for round in $(seq "${ROUNDS:-2}"); do
  dashboard "$build/service/zelmora-family-service" "this build, round $round" $((port++)) "${options[@]}"
  if [ -n "$base" ]; then
    dashboard "$base/service/zelmora-family-service" "base build, round $round" $((port++))
  fi
done
