#!/usr/bin/env bash
# USERROLL and ALIASED in a tmux pane of 80 x 25, as an administrator uses
# them: a user added and saved, then a nickname added and saved, and the
# directory file and the user's directories checked afterwards.
set -u
userroll=$1
aliased=$2
work=$(mktemp -d /tmp/EDXXXXXX)
. "$(dirname "$0")/tmux_pane.sh" edtest

# Runs a program, with the arguments given, in a fresh pane with MV naming
# the tree (a host path: drive C: is the host's root).
start() {
  start_pane "export LANG=C.UTF-8 MV='$work/tree'; '$1' ${2:-}; echo \"EXITED \$?\"; sleep 60"
}

. "$(dirname "$0")/records.sh"

mkdir -p "$work/tree/MHS/MAIL/PUBLIC" "$work/tree/MHS/MAIL/USERS"
zeros 128 > "$work/tree/MHS/MAIL/PUBLIC/NETDIR.TAB"

# --- USERROLL: Ins, a user, Ctrl-J, Esc, Y.
start "$userroll"
wait_for "Dovrant!/MHS Defined Users:"
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
tm send-keys -t t IC
wait_for "User Name:"
tm send-keys -t t "jsmith" Enter "John Smith" Enter "secret"
wait_for "JSMITH"
wait_for "******"
tm capture-pane -p -t t | grep -qF "secret" && fail "the password is shown"
tm send-keys -t t C-j
wait_for "JSMITH   - John Smith"
tm send-keys -t t Escape
wait_for "Save Changes?"
tm send-keys -t t y
wait_for "EXITED 0"

{ zeros 128; printf '\002'; field JSMITH 9; field "John Smith" 25; field secret 11
  field POSTMAST 9; zeros 73; } > "$work/expected"
cmp -s "$work/expected" "$work/tree/MHS/MAIL/PUBLIC/NETDIR.TAB" || fail "NETDIR.TAB after USERROLL"
for d in JSMITH JSMITH/PKTGATE JSMITH/POSTMAST; do
  [ -d "$work/tree/MHS/MAIL/USERS/$d" ] || fail "USERS/$d was not created"
done
[ -e "$work/tree/MHS/MAIL/PUBLIC/USERROLL.\$\$\$" ] && fail "work file left behind"

# --- ALIASED: Add a Nickname, its three fields, Esc, Y.
start "$aliased"
wait_for "ALIASED v1.22"
wait_for "Add a Nickname"
tm send-keys -t t Enter
wait_for "MHS Address:"
tm send-keys -t t "boss" Enter "JSMITH@HOST" Enter "The boss" C-j
wait_for "Esc=Exit  Enter=Select Function"
tm send-keys -t t Escape
wait_for "Save Changes?"
tm send-keys -t t y
wait_for "EXITED 0"

{ cat "$work/expected"; printf '\003'; field BOSS 9; field "The boss" 25
  field JSMITH@HOST 69; zeros 24; } > "$work/expected2"
cmp -s "$work/expected2" "$work/tree/MHS/MAIL/PUBLIC/NETDIR.TAB" || fail "NETDIR.TAB after ALIASED"

# --- A file that is not there: USERROLL says so and creates nothing.
rm "$work/tree/MHS/MAIL/PUBLIC/NETDIR.TAB"
start "$userroll"
wait_for "EXITED 255"
wait_for "opening file"
[ -e "$work/tree/MHS/MAIL/PUBLIC/NETDIR.TAB" ] && fail "USERROLL created the directory file"

# --- A book that cannot be created: the message stays readable once the
# question's window has gone and the program has ended.
ln -s /nonexistent/dir/book "$work/tree/MHS/MAIL/PUBLIC/SALES.TAB"
start "$aliased" sales
wait_for "Create Address Book:  SALES?"
tm send-keys -t t y
wait_for "EXITED 255"
wait_for "creating file"

# --- A work file that cannot be made: the run ends before the question,
# and no book is made.
rm "$work/tree/MHS/MAIL/PUBLIC/SALES.TAB"
mkdir "$work/tree/MHS/MAIL/PUBLIC/ALIASED.\$\$\$"
start "$aliased" sales
wait_for "EXITED 255"
wait_for "creating file"
tm capture-pane -p -t t | grep -qF 'ALIASED.$$$.' || fail "the work file is not named"
tm capture-pane -p -t t | grep -qF 'Create Address Book' && fail "the question was asked"
[ -e "$work/tree/MHS/MAIL/PUBLIC/SALES.TAB" ] && fail "a book was made"
echo "PASS"
