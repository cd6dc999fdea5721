#!/usr/bin/env bash
# TOOLMENU in a tmux pane of 80 x 25, as a user meets it: the sample menu
# beside the program, then a menu file whose entries start a program along
# PATH, a program of the test's own, a batch file through the command
# interpreter, and a program that is not there.
set -u
toolmenu=$1
stand_in=$2
work=$(mktemp -d /tmp/TMXXXXXX)
resident=""
. "$(dirname "$0")/tmux_pane.sh" tmtest
# The stand-in resident, when one runs, goes with the pane server.
stop_all() {
  if [ -n "$resident" ]; then kill "$resident" 2>/dev/null; wait "$resident" 2>/dev/null; fi
  cleanup
}
trap stop_all EXIT

# Runs the menu in a fresh pane with the arguments given.
start() {
  start_pane "export LANG=C.UTF-8 COMSPEC='$comspec' GREETING='from the menu' RESIDENT_DIR='$work/run'; '$toolmenu' $*; echo \"EXITED \$?\"; sleep 60"
}

# A host path as DOS names it (drive C: is the host's root).
dos_path() { echo "C:$1" | tr / '\\' | tr a-z A-Z; }
dir=$(dos_path "$work")

# A harmless program: shows its arguments and a variable of the
# environment it inherited, and ends with a code of its own.
cat > "$work/SHOWARGS.EXE" <<'SCRIPT'
#!/bin/sh
echo "SHOWARGS RAN WITH: $*"
echo "GREETING IS: $GREETING"
exit 7
SCRIPT
# The command interpreter: shows how it was called.
cat > "$work/SHELL.EXE" <<'SCRIPT'
#!/bin/sh
echo "INTERPRETER CALLED AS: $0 $*"
SCRIPT
# The batch file: a shell script, as batch files are on this host.
cat > "$work/JOB.bat" <<'SCRIPT'
echo "BATCH RAN WITH: $*"
SCRIPT
chmod +x "$work/SHOWARGS.EXE" "$work/SHELL.EXE"
comspec="$dir\\SHELL.EXE"

cat > "$work/MENU.INI" <<EOF2
; the test's menu
Show Arguments;%TOOLDIR%\\showargs.exe;one  two
Echo Along Path;echo;hello there
[MENU=SOMEBODY]
Not For You;$dir\\SHOWARGS.EXE
[MENU=ALL]
Missing Program;$dir\\GONE.EXE
Batch Job;$dir\\JOB.bat;x
EOF2
export TOOLDIR="$dir"

# --- The sample menu beside the program: no network, so the entries for
# everybody; Esc leaves without starting anything.
start
wait_for "[ Dovrant! Accessories ]"
wait_for "Calculator"
wait_for "Text Editor"
tm capture-pane -p -t t | grep -qF "Mailbox Cleanup" && fail "a supervisor's entry is shown"
tm capture-pane -p -t t | grep -qF "Dovrant! E-Mail" && fail "a resident entry without its resident"
tm send-keys -t t F1
wait_for "[ Help ]"
wait_for "move the selection bar"
tm send-keys -t t Escape
sleep 0.3
tm capture-pane -p -t t | grep -qF "[ Help ]" && fail "help did not close"
tm send-keys -t t Escape
wait_for "EXITED 0"

# --- The menu is sorted; the second entry starts the program of the
# test's own, which replaces the menu: its exit code is the run's.
start "'$work/MENU.INI'"
wait_for "[ Dovrant! Accessories ]"
screen=$(tm capture-pane -p -t t)
order=$(echo "$screen" | grep -oE "(Batch Job|Echo Along Path|Missing Program|Show Arguments)" | tr '\n' ,)
[ "$order" = "Batch Job,Echo Along Path,Missing Program,Show Arguments," ] || fail "menu order: $order"
echo "$screen" | grep -qF "Not For You" && fail "an entry of another user's section is shown"
tm send-keys -t t Down Down Down Enter
wait_for "Executing Show Arguments..."
wait_for "SHOWARGS RAN WITH: one two"
wait_for "GREETING IS: from the menu"
wait_for "EXITED 7"

# --- A program without a directory is found along PATH.
start "'$work/MENU.INI'"
wait_for "[ Dovrant! Accessories ]"
tm send-keys -t t Down Enter
wait_for "Executing Echo Along Path..."
wait_for "hello there"
wait_for "EXITED 0"

# --- A batch file runs through the command interpreter named by COMSPEC.
start "'$work/MENU.INI'"
wait_for "[ Dovrant! Accessories ]"
tm send-keys -t t Enter
wait_for "INTERPRETER CALLED AS:"
tm capture-pane -p -t t | grep -qF "/C $dir\\JOB.BAT x" || fail "the interpreter's arguments"
wait_for "EXITED 0"

# --- Without COMSPEC the host's shell runs the batch file.
comspec_dos=$comspec
comspec=""
start "'$work/MENU.INI'"
wait_for "[ Dovrant! Accessories ]"
tm send-keys -t t Enter
wait_for "BATCH RAN WITH: x"
wait_for "EXITED 0"
comspec=$comspec_dos

# --- A program that is not there: the message box, then exit code 255.
start "'$work/MENU.INI'"
wait_for "[ Dovrant! Accessories ]"
tm send-keys -t t Down Down Enter
wait_for "Error executing $dir\\GONE.EXE"
wait_for "Press any key to continue"
tm send-keys -t t Space
wait_for "EXITED 255"
tm capture-pane -p -t t | grep -qF "Executing Missing Program..." || fail "the Executing line is gone"

# --- A resident mail program in a process of its own: its entry of the
# sample menu is listed, and choosing it raises its wake-up flag (the byte
# at 10h of its data segment) from 0 to 1.
mkdir -p "$work/run"
"$stand_in" --dir "$work/run" --log "$work/calls" 2>"$work/resident.err" &
resident=$!
for _ in $(seq 1 300); do [ -e "$work/run/DOVMAIL" ] && break; sleep 0.05; done
[ -e "$work/run/DOVMAIL" ] || fail "the stand-in resident did not start: $(cat "$work/resident.err")"
flag() {
  local fd
  fd=$(ls -l "/proc/$resident/fd" | awk '/memfd:resident-data/ {print $9; exit}')
  od -An -tu1 -j16 -N1 "/proc/$resident/fd/$fd" | tr -d ' '
}
[ "$(flag)" = 0 ] || fail "the flag before the wake: $(flag)"
start
wait_for "[ Dovrant! Accessories ]"
wait_for "Dovrant! E-Mail"
tm send-keys -t t Down Down Enter
wait_for "EXITED 0"
[ "$(flag)" = 1 ] || fail "the flag after the wake: $(flag)"
[ "$(cat "$work/calls")" = "$(printf 'DOVMAIL\nDOVMAIL')" ] || fail "calls: $(cat "$work/calls")"
tm capture-pane -p -t t | grep -qF "Executing" && fail "a resident entry is not executed"
echo "PASS"
