#!/usr/bin/env bash
# Builds everything and starts the application together with a local test account
# server and a test host registered with it (and answering the local-network
# search). A demo account and the host's secret are made up at random and printed
# here; what the host receives from the app is printed too.
#
# scripts/run.sh --help lists the options. Ctrl-C or closing the window stops
# everything; the command ends with the application's exit status.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/run-helpers.sh
. "$here/scripts/lib/run-helpers.sh"
parse_run_arguments "$@" || exit $?
if [ "$run_help" = 1 ]; then
  run_usage
  exit 0
fi
"$here/scripts/install-deps.sh"
build="${BRENNIX_BUILD_DIR:-$here/build}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"
if [ ! -x "$build/bin/BrennixController" ]; then
  echo "BrennixController was not built" >&2
  exit 1
fi

if [ "$real" = 1 ]; then
  exec "$build/bin/BrennixController" "${app_args[@]}"
fi

pids=()
work=$(mktemp -d "${TMPDIR:-/tmp}/brennix-run.XXXXXX")
cleanup() {
  trap - EXIT INT TERM
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Waits for a tool's "LISTENING <port>" line in its output file.
listening_port() {
  local file=$1 tries=0
  while [ $tries -lt 100 ]; do
    if grep -q '^LISTENING ' "$file" 2>/dev/null; then
      grep -m1 '^LISTENING ' "$file" | cut -d' ' -f2
      return 0
    fi
    sleep 0.1
    tries=$((tries + 1))
  done
  return 1
}

# POST /_control/<what> with a JSON body, over bash's own TCP (no curl needed).
control() {
  local port=$1 what=$2 body=$3 answer
  exec 5<>"/dev/tcp/127.0.0.1/$port"
  printf 'POST /_control/%s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n%s' \
    "$what" "${#body}" "$body" >&5
  answer=$(head -c 64 <&5 || true)
  exec 5>&-
  case "$answer" in "HTTP/1.1 2"*) return 0 ;; *) return 1 ;; esac
}

host_code="$(random_digits 9)"
while [ ${#host_code} -lt 9 ]; do host_code="${host_code}7"; done
host_name="Demo host"
host_secret="$(random_text 6)-$(random_text 6)"
host_token="$(random_text 24)"
email="demo@brennix.test"
password="$(random_text 16)"

"$build/bin/brennix-test-server" --port 0 --host-token "$host_token" --announce "$host_code:$host_name" >"$work/server.out" 2>&1 &
pids+=($!)
server_port=$(listening_port "$work/server.out") || { echo "the test server did not start:" >&2; cat "$work/server.out" >&2; exit 1; }
server="http://127.0.0.1:$server_port/"
# The demo account already lists the host, so it shows on the home page after sign-in.
control "$server_port" account "{\"email\":\"$email\",\"password\":\"$password\",\"displayName\":\"Demo user\",\"statusFlag\":true,\"entries\":[{\"code\":\"$host_code\",\"displayName\":\"$host_name\",\"isFavorite\":true,\"updatedAt\":$(date +%s%3N)}]}" ||
  { echo "the test server refused the demo account" >&2; exit 1; }

default_port=26997
host_port=$default_port
if (exec 6<>"/dev/tcp/127.0.0.1/$default_port") 2>/dev/null; then host_port=0; fi  # taken: any free port
BRENNIX_TEST_HOST_SECRET="$host_secret" "$build/bin/brennix-test-host" --port "$host_port" --code "$host_code" --name "$host_name" \
  --size 1280x720 --fps 30 --server "$server" --host-token "$host_token" >"$work/host.out" 2>&1 &
pids+=($!)
host_port=$(listening_port "$work/host.out") || { echo "the test host did not start:" >&2; cat "$work/host.out" >&2; exit 1; }
card=("$email" "$password" "$host_name" "$host_code" "$host_secret" "$host_port" "$default_port")
# What the host receives, as it arrives; the card again when a session starts.
tail --pid="${pids[1]}" -n +1 -f "$work/host.out" | follow_host_lines "${card[@]}" &
pids+=($!)

mkdir -p "$work/data"
printf '{"version":1,"serverAddress":"%s","optionCode":"auto","sessionFlag":false,"preferredHostMode":""}\n' "$server" \
  >"$work/data/core-settings.json"

printf '\n  Brennix Controller with a local test server and a test host\n'
print_demo_card "${card[@]}"
cat <<EOF
  Sign in on the account page, pick the host on the home page (it shows as
  online) and connect with the secret, or connect by its address. Ctrl-C or
  closing the window stops all.

EOF

# The local search finds the test server's answer on loopback and never the network.
BRENNIX_LOCAL_SEARCH=loopback "$build/bin/BrennixController" --data-dir "$work/data" "${app_args[@]}" &
app=$!
pids+=($app)
status=0
wait_for_app "$app" || status=$?
exit "$status"
