#!/usr/bin/env bash
# Two runs of one editor at once, in two tmux panes: while the first holds
# its work files, the second (on another book, or on the same one) ends
# through the create error of its $$$ file and changes nothing; the first
# then saves its book as it should, and the second, started again, saves
# its own.
set -u
userroll=$1
aliased=$2
own_mounts=$(dirname "$0")/own_mounts.sh
work=$(mktemp -d /tmp/ETXXXXXX)
. "$(dirname "$0")/tmux_pane.sh" twoed
pub=$work/tree/MHS/MAIL/PUBLIC
# The public directory as the editors name it (MV is the host path).
dospub=$(printf '%s' "$work/tree/MHS/MAIL/PUBLIC" | tr '/a-z' '\\A-Z')

fail() {
  echo "FAIL: $*"
  for s in t u; do echo "--- pane $s:"; tm capture-pane -p -t "$s" 2>/dev/null; done
  exit 1
}

# Runs a program in session $1 (t or u) with its error stream in err-$1.
run_in() {
  local s=$1 program=$2 args=${3:-}
  tm has-session -t keep 2>/dev/null || tm new-session -d -s keep "sleep 3600"
  tm kill-session -t "$s" 2>/dev/null
  tm new-session -d -s "$s" -x 80 -y 25 \
    "export LANG=C.UTF-8 MV='$work/tree'; '$program' $args 2>'$work/err-$s'; echo \"EXITED \$?\"; sleep 60"
  tm set-option -t "$s" status off >/dev/null
}
wait_in() {
  for _ in $(seq 1 300); do
    tm capture-pane -p -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "pane $1 never showed: $2"
}

. "$(dirname "$0")/records.sh"
# NETDIR.TAB's host record, and an address book's header with its owner.
book_header() { zeros 21; field "$1" 25; field "$2" 48; zeros 34; }

fresh() {
  rm -rf "$work/tree"
  mkdir -p "$pub" "$work/tree/MHS/MAIL/USERS"
  { host_record HOSTA; user JSMITH "John Smith" pw1; nick BOSS "The boss" JSMITH@HOSTA; } > "$pub/NETDIR.TAB"
  { book_header Sales SALESMGR; user SUSER "Sales User" pw2; nick SNICK "Sales nick" S@HOSTB; } \
    > "$pub/SALES.TAB"
}
# Every file and directory of the tree with the digest of its bytes.
snapshot() {
  (cd "$work/tree" && find . | sort | while read -r f; do
     if [ -f "$f" ]; then echo "$f $(sha256sum < "$f")"; else echo "$f"; fi
   done)
}
same_bytes() { cmp -s "$1" "$2" || fail "$3: $(basename "$2") is not as expected"; }

# The second run, while the first holds its work files: the create error
# of the $$$ file, exit 255, and not a byte changed anywhere.
refused() {
  local program=$1 work_file=$2 args=${3:-}
  local before; before=$(snapshot)
  run_in u "$program" "$args"
  wait_in u "EXITED 255"
  printf 'Error 32 (20h) creating file %s\\%s.\n' "$dospub" "$work_file" > "$work/expected-err"
  cmp -s "$work/expected-err" "$work/err-u" || fail "second $work_file run said: $(cat "$work/err-u")"
  [ "$(snapshot)" = "$before" ] || fail "the refused run $program $args changed the tree"
}

# USERROLL in pane $1: Ins, a user, Esc, Y.
add_user() {
  wait_in "$1" "Ins=Add"
  tm send-keys -t "$1" IC
  wait_in "$1" "User Name:"
  tm send-keys -t "$1" "$2" Enter "$3" Enter "$4" Enter
  wait_in "$1" "$(printf '%-8s - %s' "$(printf '%s' "$2" | tr a-z A-Z)" "$3")"
  tm send-keys -t "$1" Escape
  wait_in "$1" "Save Changes?"
  tm send-keys -t "$1" y
  wait_in "$1" "EXITED 0"
}
# ALIASED in pane $1 at its menu: Add a Nickname, its fields, Esc, Y.
add_nick() {
  wait_in "$1" "Esc=Exit  Enter=Select Function"
  tm send-keys -t "$1" Enter
  wait_in "$1" "MHS Address:"
  tm send-keys -t "$1" "$2" Enter "$3" Enter "$4" Enter
  wait_in "$1" "Esc=Exit  Enter=Select Function"
  tm send-keys -t "$1" Escape
  wait_in "$1" "Save Changes?"
  tm send-keys -t "$1" y
  wait_in "$1" "EXITED 0"
}

# --- USERROLL, one per book: NETDIR.TAB open, SALES.TAB refused.
fresh
run_in t "$userroll"
wait_in t "JSMITH   - John Smith"
refused "$userroll" 'USERROLL.$$$' sales
add_user t new1 "New One" pw3
{ host_record HOSTA; user JSMITH "John Smith" pw1; user NEW1 "New One" pw3; nick BOSS "The boss" JSMITH@HOSTA
} > "$work/expected"
same_bytes "$work/expected" "$pub/NETDIR.TAB" "USERROLL on NETDIR beside one on SALES"
run_in u "$userroll" sales
add_user u zed "Zed Sales" pw4
{ book_header Sales SALESMGR; user SUSER "Sales User" pw2; user ZED "Zed Sales" pw4
  nick SNICK "Sales nick" S@HOSTB; } > "$work/expected"
same_bytes "$work/expected" "$pub/SALES.TAB" "USERROLL on SALES after the other ended"

# --- USERROLL, both on one book: each record once.
fresh
run_in t "$userroll"
wait_in t "JSMITH   - John Smith"
refused "$userroll" 'USERROLL.$$$'
add_user t new1 "New One" pw3
run_in u "$userroll"
add_user u abe "Abe Second" pw5
{ host_record HOSTA; user ABE "Abe Second" pw5; user JSMITH "John Smith" pw1; user NEW1 "New One" pw3
  nick BOSS "The boss" JSMITH@HOSTA; } > "$work/expected"
same_bytes "$work/expected" "$pub/NETDIR.TAB" "two USERROLLs on NETDIR"
for d in NEW1 NEW1/POSTMAST ABE/POSTMAST; do
  [ -d "$work/tree/MHS/MAIL/USERS/$d" ] || fail "USERS/$d was not created"
done

# --- USERROLL on the host and one in a mount namespace of its own (its
# own /dev/shm and /run/lock, as a container has them) on the same book:
# the second sees the first's work files as live, not as left over.
if "$own_mounts" true 2>/dev/null; then
  fresh
  run_in t "$userroll"
  wait_in t "JSMITH   - John Smith"
  refused "$own_mounts" 'USERROLL.$$$' "'$userroll'"
  add_user t new1 "New One" pw3
  run_in u "$own_mounts" "'$userroll'"
  add_user u abe "Abe Second" pw5
  { host_record HOSTA; user ABE "Abe Second" pw5; user JSMITH "John Smith" pw1; user NEW1 "New One" pw3
    nick BOSS "The boss" JSMITH@HOSTA; } > "$work/expected"
  same_bytes "$work/expected" "$pub/NETDIR.TAB" "USERROLL on the host and in a second namespace"
else
  echo "SKIP: the kernel refuses a second mount namespace here (the part with one)"
fi

# --- ALIASED, one per book, on one book, and on a book still to be made.
fresh
run_in t "$aliased"
wait_in t "Esc=Exit  Enter=Select Function"
refused "$aliased" 'ALIASED.$$$' sales
refused "$aliased" 'ALIASED.$$$'
refused "$aliased" 'ALIASED.$$$' newbook
tm capture-pane -p -t u | grep -qF "Create Address Book" && fail "the refused run asked its question"
add_nick t chief C@HOSTA "The chief"
{ host_record HOSTA; user JSMITH "John Smith" pw1; nick BOSS "The boss" JSMITH@HOSTA
  nick CHIEF "The chief" C@HOSTA; } > "$work/expected"
same_bytes "$work/expected" "$pub/NETDIR.TAB" "ALIASED on NETDIR beside others"
run_in u "$aliased" sales
wait_in u "Description for Address Book SALES"
tm send-keys -t u Enter
add_nick u anick A@HOSTB "A nick"
{ book_header Sales SALESMGR; user SUSER "Sales User" pw2; nick ANICK "A nick" A@HOSTB
  nick SNICK "Sales nick" S@HOSTB; } > "$work/expected"
same_bytes "$work/expected" "$pub/SALES.TAB" "ALIASED on SALES after the other ended"
[ -e "$pub/ALIASED.\$\$\$" ] && fail "a work file was left behind"
echo "PASS"
