#!/usr/bin/env bash
# The family service beside its comparison peer (bench/peer: FastAPI +
# uvicorn, 2 workers, uvloop, httptools, Python's sqlite3 on the same schema
# and SQL, WAL, synchronous=FULL), each pinned to the same two cores and
# loaded the same way: wrk -t2 -c32 -d20s on the child dashboard, task
# submission and /healthz of one family (3 children, 20 tasks, 10 rewards),
# then a burst of 1,000 clients that connect at once, ask one dashboard each
# and stay idle. Prints req/s, p99 and CPU per request (utime + stime of
# the server's processes over the run, from /proc/PID/stat) for each, side
# by side; with BASE_BUILD_DIR also for that build's service (e.g. main).
#
#   bench/compare_peer.sh BUILD_DIR [BASE_BUILD_DIR]
#   SERVICE_CORES (default 0,1), CLIENT_CORES (default 2-5), DURATION (default 20s),
#   CONNECTIONS (default 32), BURST (default 1000)
#
# Installs what it needs with apt-get when missing (wrk and the peer's
# python3-fastapi python3-uvicorn python3-uvloop python3-httptools); these
# are for measuring only and are not part of the service.
#
# Task submission: wrk posts to the family's 20 tasks in turn, so after the
# first round each answer is 409 (already submitted). Both servers then do
# the same work per request: the token check, a write transaction begun,
# the task read, an UPDATE that changes nothing, a rollback.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
build=$(realpath "$1")
base=${2:+$(realpath "$2")}
service_cores=${SERVICE_CORES:-0,1}
client_cores=${CLIENT_CORES:-2-5}
duration=${DURATION:-20s}
connections=${CONNECTIONS:-32}
burst=${BURST:-1000}
python=/usr/bin/python3   # Debian's, where the apt packages install

need=()
command -v wrk >/dev/null || need+=(wrk)
for package in python3-fastapi python3-uvicorn python3-uvloop python3-httptools; do
  dpkg -s "$package" >/dev/null 2>&1 || need+=("$package")
done
if [ ${#need[@]} -gt 0 ]; then
  echo "installing ${need[*]}" >&2
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

wait_healthy() {
  local port=$1 log=$2
  for _ in $(seq 150); do
    curl -sf "http://127.0.0.1:$port/healthz" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "nothing answers on port $port:" >&2
  cat "$log" >&2
  exit 1
}

# start_zelmora BINARY DATABASE PORT: sets $server_pid.
start_zelmora() {
  taskset -c "$service_cores" "$1" --listen "127.0.0.1:$3" --database "sqlite:$2" --timezone UTC --quiet \
    --max-connections-per-address 0 2>"$2.log" &
  server_pid=$!
  pids+=("$server_pid")
  wait_healthy "$3" "$2.log"
}

# start_peer DATABASE PORT: sets $server_pid (uvicorn's supervisor; its
# workers are its children).
start_peer() {
  (cd "$here/peer" && PEER_DATABASE=$1 exec taskset -c "$service_cores" "$python" -m uvicorn peer_service:app \
    --host 127.0.0.1 --port "$2" --workers 2 --loop uvloop --http httptools --no-access-log \
    --log-level warning --backlog 4096) 2>"$1.log" &
  server_pid=$!
  pids+=("$server_pid")
  wait_healthy "$2" "$1.log"
}

stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}

# Clock ticks of user + system time of PID and its children processes.
cpu_ticks() {
  local total=0 pid
  for pid in "$1" $(pgrep -P "$1" || true); do
    [ -r "/proc/$pid/stat" ] || continue
    # Fields 14 and 15 after the command name, which may hold spaces.
    total=$((total + $(sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')))
  done
  echo "$total"
}

# The seeded family: made once through the service itself, then copied for
# each server, so every run starts from the same rows and the same tokens.
# The base build (when given) makes it, since a newer service migrates an
# older database on start but an older one refuses a newer database.
seed() {
  mkdir -p "$work/seed"
  start_zelmora "${base:-$build}/service/zelmora-family-service" "$work/seed/family.db" 18900
  "$python" - 18900 >"$work/seed/ids" <<'PY'
import json, sys, urllib.request
base = "http://127.0.0.1:%s" % sys.argv[1]
def call(path, body=None, token=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data, {"Content-Type": "application/json"})
    if token:
        request.add_header("Authorization", "Bearer " + token)
    return json.load(urllib.request.urlopen(request))
parent = call("/api/families", {"name": "Сравнение", "parent_name": "мама", "password": "benchmark-password"})["token"]
children = [call("/api/children", {"name": "Ребёнок %d" % i}, parent)["id"] for i in range(3)]
token = call("/api/pair", {"key": call("/api/children/%d/invite" % children[0], {}, parent)["key"]})["token"]
# 20 tasks: 8 for the child under load, 6 for each sibling.
for child, count in zip(children, (8, 6, 6)):
    for cadence, part in (("daily", count // 2), ("weekly", count - count // 2 - count // 4), ("monthly", count // 4)):
        call("/api/task-lists", {"child_id": child, "titles": ["%s дело %d" % (cadence, i) for i in range(part)],
                                 "cadence": cadence, "points": 10}, parent)
for i in range(10):
    call("/api/rewards", {"title": "Награда %d" % i, "cost": 50 + i, "domain": "chores" if i % 2 else "school"}, parent)
tasks = [task["id"] for task in call("/api/child/dashboard", token=token)["tasks"]]
print(token)
print(" ".join(map(str, tasks)))
PY
  stop_server
  # The stopped service may leave its last rows in family.db-wal; fold them
  # into family.db, which is all a fresh copy takes.
  "$python" -c 'import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute("PRAGMA wal_checkpoint(TRUNCATE)")' \
    "$work/seed/family.db"
  token=$(sed -n 1p "$work/seed/ids")
  read -r -a task_ids <<<"$(sed -n 2p "$work/seed/ids")"
  cat >"$work/submit.lua" <<LUA
local ids = { $(IFS=,; echo "${task_ids[*]}") }
local i = 0
wrk.method = "POST"
wrk.headers["Authorization"] = "Bearer $token"
request = function()
  i = i % #ids + 1
  return wrk.format(nil, "/api/tasks/" .. ids[i] .. "/submit")
end
LUA
}

fresh_copy() {
  mkdir -p "$work/$1"
  cp "$work/seed/family.db" "$work/seed/family.db.secret" "$work/$1/"
  chmod 600 "$work/$1/family.db" "$work/$1/family.db.secret"
  echo "$work/$1/family.db"
}

# load NAME PORT PATH LABEL WRK-ARGS...: one wrk run, one result line.
load() {
  local name=$1 port=$2 path=$3 label=$4
  shift 4
  local before after out requests rps p99 errors
  before=$(cpu_ticks "$server_pid")
  out=$(taskset -c "$client_cores" wrk -t2 -c"$connections" -d"$duration" --latency "$@" "http://127.0.0.1:$port$path")
  after=$(cpu_ticks "$server_pid")
  requests=$(echo "$out" | awk '/requests in/ {print $1}')
  rps=$(echo "$out" | awk '/Requests\/sec/ {print $2}')
  p99=$(echo "$out" | awk '$1 == "99%" {print $2}')
  errors=$(echo "$out" | awk '/Non-2xx|Socket errors/ {printf "%s ", $0}')
  local hz
  hz=$(getconf CLK_TCK)
  printf '%-10s %-28s %10s req/s  p99 %9s  CPU %7.0f µs/request  %s\n' "$name" "$label" "$rps" "$p99" \
    "$(echo "($after - $before) * 1000000 / $hz / $requests" | bc -l)" "$errors"
}

run_server() {
  local name=$1 port=$2
  echo "== $name, on cores $service_cores; wrk -t2 -c$connections -d$duration on cores $client_cores"
  local auth=(-H "Authorization: Bearer $token")
  # Refused dashboards would be measured as fast ones: stop instead.
  local code
  code=$(curl -s -o /dev/null -w '%{http_code}' "${auth[@]}" "http://127.0.0.1:$port/api/child/dashboard")
  [ "$code" = 200 ] || { echo "$name answers the child dashboard with $code, not 200" >&2; exit 1; }
  # A short warm-up, so first-use costs (connections, statements) stay out.
  taskset -c "$client_cores" wrk -t2 -c"$connections" -d2s "${auth[@]}" "http://127.0.0.1:$port/api/child/dashboard" >/dev/null
  load "$name" "$port" /api/child/dashboard "child dashboard" "${auth[@]}"
  load "$name" "$port" / "task submit (409 after round 1)" -s "$work/submit.lua"
  load "$name" "$port" /healthz /healthz
  stop_server
}

run_burst() {
  local name=$1 port=$2
  printf '%-10s ' "$name"
  taskset -c "$client_cores" "$python" "$here/peer/burst.py" "$port" "$token" "$burst"
  stop_server
}

seed
port=18910
start_zelmora "$build/service/zelmora-family-service" "$(fresh_copy this)" $port
run_server this $((port++))
if [ -n "$base" ]; then
  start_zelmora "$base/service/zelmora-family-service" "$(fresh_copy base)" $port
  run_server base $((port++))
fi
start_peer "$(fresh_copy peer)" $port
run_server peer $((port++))

echo "== burst: $burst clients connect at once, one child dashboard each, then idle"
start_zelmora "$build/service/zelmora-family-service" "$(fresh_copy this-burst)" $port
run_burst this $((port++))
if [ -n "$base" ]; then
  start_zelmora "$base/service/zelmora-family-service" "$(fresh_copy base-burst)" $port
  run_burst base $((port++))
fi
start_peer "$(fresh_copy peer-burst)" $port
run_burst peer $((port++))
