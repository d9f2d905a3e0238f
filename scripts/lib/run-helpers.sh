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
