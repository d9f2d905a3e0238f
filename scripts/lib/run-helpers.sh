# Helpers of scripts/run.sh, kept apart so that a test can use them alone.

# Characters a reader cannot mistake for one another: no I, l, 1, O, o or 0.
readonly RUN_SECRET_ALPHABET='ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789'

# random_text N: N characters from the unambiguous alphabet.
random_text() { head -c 1024 /dev/urandom | LC_ALL=C tr -dc "$RUN_SECRET_ALPHABET" | head -c "$1"; }

# random_digits N: N decimal digits.
random_digits() { head -c 64 /dev/urandom | od -An -tu1 | tr -dc '0-9' | head -c "$1"; }

# The demo's account, host and secret; printed at start and again when a session
# starts (the host's lines have scrolled them away by then).
# print_demo_card EMAIL PASSWORD HOST_NAME HOST_CODE SECRET HOST_PORT DEFAULT_PORT
print_demo_card() {
  local grouped moved=""
  grouped=$(echo "$4" | sed 's/\(...\)\(...\)\(...\)/\1 \2 \3/')
  if [ "$6" != "$7" ]; then moved=" (port $7 was taken)"; fi
  cat <<CARD

  Account     e-mail    $1
              password  $2
  Host        $3, code $grouped
              secret    $5
              address   127.0.0.1:$6$moved

CARD
}

# Prefixes the host's lines with "host: " and prints the demo card again when a
# session is authenticated. Reads the host's output on standard input.
# follow_host_lines EMAIL PASSWORD HOST_NAME HOST_CODE SECRET HOST_PORT DEFAULT_PORT
follow_host_lines() {
  local line
  while IFS= read -r line; do
    printf 'host: %s\n' "$line"
    case "$line" in
      *'"event":"auth_ok"'*) print_demo_card "$@" ;;
    esac
  done
}

# The run command's own usage (the application's options it passes on included).
run_usage() {
  cat <<'USAGE'
usage: scripts/run.sh [--tv] [--no-gamepads]                  the app with a local test server and test host
       scripts/run.sh --real [--tv] [--no-gamepads] [--data-dir PATH]
                                                              the app alone, against a real server
  --tv            the desktop reports itself as a television: the television layout
  --no-gamepads   do not open game controllers
  --real          no local peers; the app keeps its own data folder and server setting
  --data-dir PATH (with --real) keep the app's data in PATH
  --help, -h      this text
Builds everything first; Ctrl-C or closing the window stops everything. The run
command ends with the application's exit status.
USAGE
}

# parse_run_arguments ARGS...: sets run_help, real and app_args (what the application
# is given). An option it does not know, or one without its value, is refused with a
# message and status 2, before anything is built or started.
parse_run_arguments() {
  run_help=0
  real=0
  app_args=()
  local data_dir=""
  while [ $# -gt 0 ]; do
    case "$1" in
      --help | -h) run_help=1 ;;
      --real) real=1 ;;
      --tv | --no-gamepads) app_args+=("$1") ;;
      --data-dir)
        if [ $# -lt 2 ]; then
          echo "scripts/run.sh: --data-dir needs a folder (see --help)" >&2
          return 2
        fi
        data_dir=$2
        app_args+=("$1" "$2")
        shift
        ;;
      *)
        echo "scripts/run.sh: unknown option $1 (see --help)" >&2
        return 2
        ;;
    esac
    shift
  done
  if [ -n "$data_dir" ] && [ "$real" = 0 ] && [ "$run_help" = 0 ]; then
    echo "scripts/run.sh: --data-dir goes with --real (the local peers keep a data folder of their own)" >&2
    return 2
  fi
  return 0
}

# wait_for_app PID: waits for the application and returns its exit status.
wait_for_app() {
  local status=0
  wait "$1" || status=$?
  return "$status"
}
