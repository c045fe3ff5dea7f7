#!/usr/bin/env bash
# Scaling out on PostgreSQL: one service instance, then two side by side,
# each on two cores of its own, over one PostgreSQL cluster on cores of its
# own (a private cluster made here with Debian's server binaries, so it has
# cores to spare). Each instance is loaded with the child dashboard by its
# own wrk (-t2 -c32); prints req/s of one, of the two together, and the
# ratio, with the CPU the services and PostgreSQL used, for ROUNDS rounds.
#
#   bench/postgres_scale.sh BUILD_DIR
#   PG_CORES (default 8-13), A_CORES (0,1), B_CORES (2,3), A_CLIENT (4,5),
#   B_CLIENT (6,7), DURATION (default 20s), ROUNDS (default 3),
#   STATEMENTS=1: PostgreSQL's statistics of the statements at the end
set -euo pipefail

build=$(realpath "$1")
pg_cores=${PG_CORES:-8-13}
a_cores=${A_CORES:-0,1}
b_cores=${B_CORES:-2,3}
a_client=${A_CLIENT:-4,5}
b_client=${B_CLIENT:-6,7}
duration=${DURATION:-20s}
python=/usr/bin/python3
binary=$build/service/zelmora-family-service
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
command -v wrk >/dev/null || apt-get install -y --no-install-recommends wrk >/dev/null

work=$(mktemp -d)
chmod 755 "$work"
as_pg=()
[ "$(id -u)" = 0 ] && { chown postgres "$work"; as_pg=(runuser -u postgres --); }
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$work/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

port=15433
"${as_pg[@]}" "$pg_bin/initdb" -D "$work/data" -A trust -U postgres >/dev/null
# Sized for two instances' connections; durable commits as in production.
"${as_pg[@]}" taskset -c "$pg_cores" "$pg_bin/pg_ctl" -D "$work/data" -l "$work/pg.log" -w \
  -o "-k $work -p $port -c listen_addresses='' -c max_connections=200 -c shared_buffers=256MB${STATEMENTS:+ -c shared_preload_libraries=pg_stat_statements}" start >/dev/null
conninfo="postgres:host=$work port=$port user=postgres dbname=postgres"
mkdir -p "$work/service"
secret=$work/service/family.secret

start() { # CORES PORT: sets $server_pid
  taskset -c "$1" "$binary" --listen "127.0.0.1:$2" --database "$conninfo" --secret-file "$secret" \
    --timezone UTC --quiet 2>>"$work/service/log" &
  server_pid=$!
  pids+=("$server_pid")
  for _ in $(seq 150); do curl -sf "http://127.0.0.1:$2/healthz" >/dev/null && return 0; sleep 0.1; done
  cat "$work/service/log" >&2
  exit 1
}

start "$a_cores" 18960
token=$("$python" - 18960 <<'PY'
import json, sys, urllib.request
base = "http://127.0.0.1:%s" % sys.argv[1]
def call(path, body=None, token=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data, {"Content-Type": "application/json"})
    if token:
        request.add_header("Authorization", "Bearer " + token)
    return json.load(urllib.request.urlopen(request))
parent = call("/api/families", {"name": "Масштаб", "parent_name": "мама", "password": "benchmark-password"})["token"]
children = [call("/api/children", {"name": "Ребёнок %d" % i}, parent)["id"] for i in range(3)]
token = call("/api/pair", {"key": call("/api/children/%d/invite" % children[0], {}, parent)["key"]})["token"]
for child, count in zip(children, (8, 6, 6)):
    for cadence, part in (("daily", count // 2), ("weekly", count - count // 2 - count // 4), ("monthly", count // 4)):
        call("/api/task-lists", {"child_id": child, "titles": ["%s дело %d" % (cadence, i) for i in range(part)],
                                 "cadence": cadence, "points": 10}, parent)
for i in range(10):
    call("/api/rewards", {"title": "Награда %d" % i, "cost": 50 + i, "domain": "chores"}, parent)
print(token)
PY
)
# Clock ticks of user + system time of the cluster's processes so far.
pg_ticks() {
  local postmaster total=0 pid
  postmaster=$(head -1 "$work/data/postmaster.pid")
  for pid in "$postmaster" $(pgrep -P "$postmaster" || true); do
    [ -r "/proc/$pid/stat" ] || continue
    total=$((total + $(sed 's/^.*) //' "/proc/$pid/stat" | awk '{print $12 + $13}')))
  done
  echo "$total"
}
# The same for one service instance (all its threads).
ticks_of() { sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }
seconds=${duration%s}
hz=$(getconf CLK_TCK)
psql_() { "${as_pg[@]}" "$pg_bin/psql" -h "$work" -p "$port" -U postgres -d postgres -X -q "$@"; }

load() { # CLIENT_CORES PORT -> req/s
  taskset -c "$1" wrk -t2 -c32 -d"${DURATION:-$duration}" -H "Authorization: Bearer $token" \
    "http://127.0.0.1:$2/api/child/dashboard" | awk '/Requests\/sec/ {print $2}'
}
a_pid=$server_pid
start "$b_cores" 18961
b_pid=$server_pid
DURATION=3s load "$a_client" 18960 >/dev/null # warm-up: connections and statements made
DURATION=3s load "$b_client" 18961 >/dev/null
[ -n "${STATEMENTS:-}" ] && psql_ -c "CREATE EXTENSION IF NOT EXISTS pg_stat_statements" -c "SELECT pg_stat_statements_reset()" >/dev/null

# cores' worth of CPU over the phase and µs of it per request
use() { # TICKS REQ/S
  printf '%4.1f cores, %4.0f µs/request' "$(echo "$1 / $hz / $seconds" | bc -l)" \
    "$(echo "$1 * 1000000 / $hz / ($2 * $seconds)" | bc -l)"
}
# One instance alone, then both at once, ROUNDS times in turn, so that
# both sides of each ratio meet the same load on a shared machine. A
# service that holds fewer cores than it was given, while PostgreSQL has
# cores to spare, met other work on its own cores.
echo "PostgreSQL $(basename "$(dirname "$pg_bin")") on cores $pg_cores; instances on $a_cores and $b_cores;" \
  "wrk -t2 -c32 -d$duration each, on $a_client and $b_client"
ratios=()
for round in $(seq "${ROUNDS:-3}"); do
  pg0=$(pg_ticks); a0=$(ticks_of "$a_pid")
  one=$(load "$a_client" 18960)
  pg_one=$(( $(pg_ticks) - pg0 )); a_one=$(( $(ticks_of "$a_pid") - a0 ))
  pg0=$(pg_ticks); a0=$(ticks_of "$a_pid"); b0=$(ticks_of "$b_pid")
  load "$a_client" 18960 >"$work/a" &
  a_load=$!
  load "$b_client" 18961 >"$work/b"
  wait "$a_load"
  pg_two=$(( $(pg_ticks) - pg0 )); s_two=$(( $(ticks_of "$a_pid") - a0 + $(ticks_of "$b_pid") - b0 ))
  two=$(echo "$(cat "$work/a") + $(cat "$work/b")" | bc -l)
  ratio=$(echo "$two / $one" | bc -l)
  ratios+=("$ratio")
  echo "round $round, load $(cut -d' ' -f1 /proc/loadavg)"
  printf '  one instance:  %6.0f req/s; service %s; PostgreSQL %s\n' "$one" "$(use "$a_one" "$one")" "$(use "$pg_one" "$one")"
  printf '  two instances: %6.0f req/s (%s + %s); services %s; PostgreSQL %s\n' "$two" "$(cat "$work/a")" \
    "$(cat "$work/b")" "$(use "$s_two" "$two")" "$(use "$pg_two" "$two")"
  printf '  ratio:         %6.2f\n' "$ratio"
done
printf 'median ratio:    %6.2f\n' "$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}')"
if [ -n "${STATEMENTS:-}" ]; then
  psql_ -c "SELECT calls, round((total_exec_time / calls * 1000)::numeric, 1) AS µs_each,
              left(regexp_replace(query, '\s+', ' ', 'g'), 100) AS statement
            FROM pg_stat_statements WHERE calls > 100 ORDER BY total_exec_time DESC LIMIT 10"
fi
