#!/usr/bin/env bash
# Companion server benchmark: status requests per second over one kept-alive
# connection (wrk), and the time to accept a 5 MB agent batch (curl), against
# the companion test server (the real server with a page that writes every
# event out as the application host does, then drops it).
#
# Needs wrk, which only this benchmark uses: apt-get install wrk
# (it is deliberately not in scripts/deps.sh).
#
#   bench/companion/run.sh            # uses ./build, builds the server if needed
#   BUILD=build-x DURATION=5 bench/companion/run.sh
#
# Targets: at least 10,000 status requests per second on the server's single
# thread; a 5 MB batch accepted in under 50 ms.
#
# Its behaviour under hostile local traffic (slow, malformed and flooding
# connections, with the real app saving the board meanwhile) is measured by
# reliability.mjs beside this script:
#   scripts/with-display.sh node bench/companion/reliability.mjs
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${BUILD:-build}
DURATION=${DURATION:-10}
RUNS=${RUNS:-10}

command -v wrk >/dev/null || { echo "wrk is missing: apt-get install wrk" >&2; exit 1; }
if [ ! -x "$BUILD/companion_test_server" ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$BUILD" --target companion_test_server -j "$(nproc)" >/dev/null
fi

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

NUVRA_COMPANION_ADDR=127.0.0.1:0 "$BUILD/companion_test_server" --data-dir "$work" --quiet-events >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  port=$(sed -n 's/.*Listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/server.log")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }
url="http://127.0.0.1:$port"

echo "== GET /api/status, kept-alive, ${DURATION}s"
for connections in 1 4; do
  rps=$(wrk -t1 -c"$connections" -d"${DURATION}s" --latency "$url/api/status" | tee "$work/wrk.txt" |
    sed -n 's/^Requests\/sec: *//p')
  p50=$(sed -n 's/^ *50% *//p' "$work/wrk.txt")
  p99=$(sed -n 's/^ *99% *//p' "$work/wrk.txt")
  printf '%d connection(s): %s requests/s (p50 %s, p99 %s)\n' "$connections" "$rps" "$p50" "$p99"
done

# Two 5 MB batches (5,242,880 bytes, the largest accepted): 37,000-odd small
# add_node commands (the most values to read and write out), and one image
# sent as a data URL (the usual reason for a large batch).
node - "$work" <<'JS'
const fs = require("fs");
const dir = process.argv[2];
const limit = 5242880;
const parts = [];
let size = '{"commands":[]}'.length;
for (let i = 0; ; i++) {
  const c = JSON.stringify({ action: "add_node", id: `n${i}`, title: `Concept number ${i}`, text: "Visual direction and notes", x: i * 3, y: 120, color: "#b289ef" });
  if (size + c.length + (parts.length ? 1 : 0) > limit) break;
  size += c.length + (parts.length ? 1 : 0);
  parts.push(c);
}
let nodes = `{"commands":[${parts.join(",")}]}`;
nodes = nodes.slice(0, -2) + " ".repeat(limit - nodes.length) + "]}";
fs.writeFileSync(`${dir}/nodes.json`, nodes);
const head = '{"commands":[{"action":"add_image","src":"data:image/png;base64,';
const tail = '"}]}';
fs.writeFileSync(`${dir}/image.json`, head + "A".repeat(limit - head.length - tail.length) + tail);
JS

echo "== POST /api/agent/command, 5,242,880 bytes, median of $RUNS"
for batch in nodes image; do
  times=()
  for _ in $(seq "$RUNS"); do
    sleep 0.1
    out=$(curl -s -o "$work/reply.json" -w '%{http_code} %{time_total}' -H 'Content-Type: application/json' \
      -H 'Expect:' --data-binary "@$work/$batch.json" "$url/api/agent/command")
    [ "${out%% *}" = 200 ] || { echo "refused: $out $(cat "$work/reply.json")" >&2; exit 1; }
    times+=("${out#* }")
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}')
  printf '%s batch: median %.1f ms (%s)\n' "$batch" "$(awk "BEGIN{print $median*1000}")" \
    "$(grep -o '"count":[0-9]*' "$work/reply.json")"
done
