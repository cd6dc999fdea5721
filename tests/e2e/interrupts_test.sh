#!/usr/bin/env bash
# Interrupts, stops and the terminal, in tmux panes of 80 x 25, with real
# keys and signals sent by pid:
#  - Ctrl-C in USERROLL is a key: the edit goes on and is saved;
#  - Ctrl-Z and fg in USERROLL: the keypad is given back while stopped and
#    taken again after, the screen is whole again and the cursor keys work;
#  - Ctrl-C at LOCALPO's host-name prompt and SIGTERM at NAMEBIND's (Y/N)
#    question end them with 255, the terminal as it was, the host record
#    unwritten and the preferred connection as before;
#  - SIGTERM in WORDSCAN's word dialogue takes its corrected copy away;
#  - in WORDSCAN's help window F10 and Ins are the help window's keys, not
#    the word dialogue's.
set -u
userroll=$1
wordscan=$2
localpo=$3
namebind=$4
netsim=$5
work=$(mktemp -d /tmp/INTXXXXXX)
. "$(dirname "$0")/tmux_pane.sh" inttest
. "$(dirname "$0")/records.sh"
pub="$work/tree/MHS/MAIL/PUBLIC"
mkdir -p "$pub" "$work/tree/MHS/MAIL/USERS"
{ zeros 128; user ALICE "Alice Able"; user BOB "Bob Baker"; } > "$pub/NETDIR.TAB"

# The program started from a shell of the pane, its exit code and the
# terminal settings before and after written to files.
run_in_pane() {
  rm -f "$work/before" "$work/after"
  start_pane "export LANG=C.UTF-8 $1; stty -g > '$work/before'; $2; echo \"EXITED \$?\"; stty -g > '$work/after'; sleep 60"
}
settings_kept() {
  for _ in $(seq 1 50); do [ -s "$work/after" ] && break; sleep 0.1; done
  cmp -s "$work/before" "$work/after" || fail "terminal settings not given back: $1"
}
# The pid of the program that the pane's shell runs.
program_pid() {
  local shell
  shell=$(tm display-message -p -t t '#{pane_pid}')
  pgrep -P "$shell" -x "$1" || fail "$1 not found as the pane's program"
}
keypad() { tm display-message -p -t t '#{keypad_cursor_flag}'; }

# --- Ctrl-C in USERROLL is a key like any other.
run_in_pane "MV='$work/tree'" "'$userroll'"
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
tm send-keys -t t IC
wait_for "User Name:"
tm send-keys -t t "carol" C-c Enter "Carol Cole" Enter "pw" C-j
wait_for "CAROL    - Carol Cole"
tm send-keys -t t C-c
sleep 0.5
tm capture-pane -p -t t | grep -qF "EXITED" && fail "Ctrl-C ended USERROLL"
tm send-keys -t t Escape
wait_for "Save Changes?"
tm send-keys -t t y
wait_for "EXITED 0"
grep -qF "CAROL" "$pub/NETDIR.TAB" || fail "the user added around Ctrl-C was not saved"
settings_kept "USERROLL"

# --- Ctrl-Z and fg in USERROLL, from an interactive shell.
start_pane "bash --norc --noprofile -i"
tm send-keys -t t "export LANG=C.UTF-8 MV='$work/tree' PS1='$ '; '$userroll'" Enter
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
[ "$(keypad)" = 1 ] || fail "the keypad is not in the program's mode while it runs"
tm send-keys -t t C-z
wait_for "Stopped"
[ "$(keypad)" = 0 ] || fail "the keypad was not given back on the stop"
tm send-keys -t t "fg" Enter
wait_for "Dovrant!/MHS Defined Users:"
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
wait_for "BOB      - Bob Baker"
[ "$(keypad)" = 1 ] || fail "the keypad was not taken again after fg"
tm send-keys -t t Down Enter
wait_for "Bob Baker"
wait_for "Full Name:"
tm capture-pane -p -t t | grep -qF "Save Changes?" && fail "a cursor key after fg was read as Esc"
tm send-keys -t t Escape
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
tm send-keys -t t Escape
wait_gone "Esc=Cancel  Enter=Modify"
# (A job that stops hands the shell its status then; this one is fg's.)
tm send-keys -t t 'echo "EXITED $?"' Enter
wait_for "EXITED 0"

# --- Ctrl-C at LOCALPO's host-name prompt.
mkdir -p "$work/lp"
run_in_pane "MV='$work/lp'" "'$localpo'"
wait_for "Enter MHS Host Name ===>"
tm send-keys -t t "hub" C-c
wait_for "EXITED 255"
settings_kept "LOCALPO"
[ -s "$work/lp/MHS/MAIL/PUBLIC/NETDIR.TAB" ] && fail "LOCALPO wrote a host record"

# --- SIGTERM at NAMEBIND's (Y/N) question: the preferred connection is
# FS2's again, as it was before the run.
mkdir -p "$work/sys/MHS/MAIL/PUBLIC" "$work/sys2"
zeros 128 > "$work/sys/MHS/MAIL/PUBLIC/NETDIR.TAB"
cat > "$work/lan.net" <<EOF
server FS1
  volume SYS sys
  user ADMIN id 1100
  equals ADMIN SUPERVISOR
  user JSMITH id 1200
server FS2
  volume SYS sys2
  user ADMIN id 2100
  equals ADMIN SUPERVISOR
station WS1
  login FS2 ADMIN
  login FS1 ADMIN
  preferred FS2
  drive F: FS1/SYS:
EOF
"$netsim" --store "$work/lan.db" load "$work/lan.net" >/dev/null || fail "netsim load"
"$netsim" --store "$work/lan.db" show | grep -qF "preferred FS2" || fail "the store does not prefer FS2"
run_in_pane "NETSIM='$work/lan.db' NETSIM_STATION=WS1 MV='F:\\'" "'$namebind' jsmith jsmith"
wait_for "(Y/N)"
kill -TERM "$(program_pid namebind)"
wait_for "EXITED 255"
settings_kept "NAMEBIND"
"$netsim" --store "$work/lan.db" show | grep -qF "preferred FS2" ||
  fail "the preferred connection was not restored: $("$netsim" --store "$work/lan.db" show)"

# --- SIGTERM in WORDSCAN's word dialogue: its fatal end takes the
# corrected copy away and leaves the message as it was.
printf 'See you tomorow at noon.\r\n' > "$work/MSG.TXT"
run_in_pane "" "'$wordscan' '$work/MSG.TXT' '$work'"
wait_for "[ Possible Words ]"
[ -e "$work/MSG.BAK" ] || fail "no corrected copy while checking"
kill -TERM "$(program_pid wordscan)"
wait_for "EXITED 255"
settings_kept "WORDSCAN, SIGTERM"
[ -e "$work/MSG.BAK" ] && fail "the corrected copy was left behind"
printf 'See you tomorow at noon.\r\n' | cmp -s - "$work/MSG.TXT" || fail "the message changed"

# --- WORDSCAN: keys read by the help window are its own.
run_in_pane "" "'$wordscan' '$work/MSG.TXT' '$work'"
wait_for "[ Possible Words ]"
# F10 inside help would have ended the check at the next Enter.
tm send-keys -t t F1
wait_for "[ Help ]"
tm send-keys -t t F10 Escape
# Ins inside help would have added the word and turned Enter into the
# edit box.
tm send-keys -t t F1
wait_for "[ Help ]"
tm send-keys -t t IC Escape
wait_for "F1=Help    Esc=Skip    Enter=Select     F10=Exit"
tm send-keys -t t Down Enter
wait_for "6 words checked, 1 words changed."
wait_for "Save Changes? [Y,n]"
tm send-keys -t t y
wait_for "EXITED 0"
printf 'See you tomorrow at noon.\r\n' | cmp -s - "$work/MSG.TXT" || fail "the corrected message"
[ -s "$work/WORDSCAN.USR" ] && fail "Ins inside help added a word: $(cat "$work/WORDSCAN.USR")"
settings_kept "WORDSCAN"
echo "PASS"
