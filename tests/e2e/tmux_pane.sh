# Shared by the scripts that drive a program in a tmux pane of 80 x 25.
#
# Source it with the name of the script's tmux socket, after `work` (the
# script's temporary directory) is set:
#   . "$(dirname "$0")/tmux_pane.sh" edtest
# It gives tm (tmux on the script's own server), fail, wait_for, wait_gone
# and start_pane, and removes the server and "$work" when the script ends.

sock="$1-$$"
tm() { tmux -L "$sock" "$@"; }
cleanup() { tm kill-server 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "--- screen:"; tm capture-pane -p -t t 2>/dev/null; exit 1; }

# Waits up to 30 seconds until the pane shows the text (fixed string).
wait_for() {
  for _ in $(seq 1 300); do
    tm capture-pane -p -t t | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "never showed: $1"
}

# Waits up to 10 seconds until the pane no longer shows the text.
wait_gone() {
  for _ in $(seq 1 100); do
    tm capture-pane -p -t t | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "still showing: $1"
}

# Runs the shell command in a fresh pane t of 80 x 25 (or the width and
# height given after it) without a status line.
start_pane() {
  # A session of its own keeps the server up while the test's sessions come
  # and go (the server takes its environment from this first start).
  tm has-session -t keep 2>/dev/null || tm new-session -d -s keep "sleep 3600"
  tm kill-session -t t 2>/dev/null
  tm new-session -d -s t -x "${2:-80}" -y "${3:-25}" "$1"
  tm set-option -t t status off >/dev/null
}
