#!/usr/bin/env bash
# Runs the terminal demo in a tmux pane of 80 x 25 and reads its screen back:
# box characters, CP437 drawn as Unicode, key codes, and the terminal given
# back after a normal end and after a signal.
set -u
demo=$1
work=$(mktemp -d /tmp/TT$$XXXX)
. "$(dirname "$0")/tmux_pane.sh" termtest

start() {
  start_pane "export LANG=C.UTF-8; stty -g > '$work/before'; '$demo' '$1'; echo \"EXITED \$?\"; stty -g > '$work/after'; sleep 60"
  wait_for "Keys show their codes"
}

# A program the demo can be replaced with, named in DOS form.
cat > "$work/CHILD.EXE" <<SCRIPT
#!/bin/sh
stty -g > '$work/during'
echo CHILD RAN
SCRIPT
chmod +x "$work/CHILD.EXE"
child="C:$(echo "$work" | tr / '\\\\' | tr a-z A-Z)\\CHILD.EXE"

start "$child"
screen=$(tm capture-pane -p -t t)
echo "$screen" | grep -qF "╔══════════════════[ Terminal ]═══════════════════╗" || fail "top border and title"
echo "$screen" | grep -qF "╟─────────────────────────────────────────────────╢" || fail "line joining the border"
echo "$screen" | grep -qF "┌─┐ ░▒▓ ☺ üß" || fail "CP437 characters"
echo "$screen" | grep -qF "╚═════════════════════════════════════════════════╝" || fail "bottom border"

# PC attributes as colours: 1Fh bright white on blue, 1Eh yellow, the
# shadow 08h dark grey on black.
colours=$(tm capture-pane -e -p -t t | sed -n 5p)
case "$colours" in
  *$'\e[97m\e[44m'*$'\e[93m'*$'\e[90m\e[40m'*) ;;
  *) fail "colours of the box, its text and its shadow" ;;
esac

# A change of the window's size redraws the screen at once, without a key.
tm resize-window -t t -x 60 -y 15
sleep 0.5
tm resize-window -t t -x 80 -y 25
wait_for "╚═════════════════════════════════════════════════╝"
wait_for "Keys show their codes; Esc ends"

# Line input, then keys and their BIOS codes.
tm send-keys -t t "bob" BSpace "b" Enter
wait_for "bob"
check_key() {
  tm send-keys -t t "$1"
  wait_for "Key $2"
}
check_key F2 3C00
check_key Up 4800
check_key PPage 4900
check_key End 4F00
check_key F10 4400
check_key DC 5300
check_key a 1E61
check_key C-y 1519
# Ctrl-C and Ctrl-S are keys, as the PC keyboard gives them, not signals
# or flow control.
check_key C-c 2E03
check_key C-s 1F13
check_key C-j 1C0A
check_key Enter 1C0D
check_key Tab 0F09
tm send-keys -t t Escape
wait_for "EXITED 0"
sleep 0.3
[ -s "$work/after" ] || fail "no terminal settings after the end"
cmp -s "$work/before" "$work/after" || fail "terminal settings not restored after a normal end"
tm capture-pane -p -t t | grep -qF "Terminal ]" && fail "the program's screen is still shown"

# A program that replaces the demo gets the terminal as it was.
rm -f "$work/before" "$work/after"
start "$child"
tm send-keys -t t Enter x
wait_for "CHILD RAN"
wait_for "EXITED 0"
cmp -s "$work/before" "$work/during" || fail "terminal settings not restored for the program run"

# A signal ends the program through its fatal end (255): the terminal is
# given back all the same.
rm -f "$work/before" "$work/after"
start "$child"
# The demo is the child of this test's own pane: no other run's demo is hit.
shell=$(tm display-message -p -t t '#{pane_pid}')
pid=$(pgrep -P "$shell" -x "$(basename "$demo" | cut -c1-15)" || true)
[ -n "$pid" ] || fail "demo process not found"
[ "$(tm display-message -p -t t '#{keypad_cursor_flag}')" = 1 ] || fail "keypad not in the program's mode"
kill -TERM "$pid"
wait_for "EXITED 255"
sleep 0.3
cmp -s "$work/before" "$work/after" || fail "terminal settings not restored after SIGTERM"
[ "$(tm display-message -p -t t '#{keypad_cursor_flag}')" = 0 ] || fail "keypad left in the program's mode"

# A signal that ends a process at once: the terminal goes back first, the
# keypad's mode with it.
rm -f "$work/before" "$work/after"
start "$child"
shell=$(tm display-message -p -t t '#{pane_pid}')
pid=$(pgrep -P "$shell" -x "$(basename "$demo" | cut -c1-15)" || true)
[ -n "$pid" ] || fail "demo process not found"
kill -QUIT "$pid"
wait_for "EXITED 131"
sleep 0.3
cmp -s "$work/before" "$work/after" || fail "terminal settings not restored after SIGQUIT"
[ "$(tm display-message -p -t t '#{keypad_cursor_flag}')" = 0 ] || fail "keypad left in the program's mode after SIGQUIT"
echo "PASS"
