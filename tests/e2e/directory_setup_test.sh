#!/usr/bin/env bash
# LOCALPO in a tmux pane of 80 x 25, answered as an administrator answers
# it: a new tree under a typed root, the host name changed on a second run
# and kept on a third, Esc at the root question; then a tree on a server
# of a simulated network with EVERYONE's rights. MBXPREP runs as a process
# on that network.
set -u
localpo=$1
mbxprep=$2
netsim=$3
# A short, 8.3-clean directory, so that DOS paths reach it (C: is the
# host's root).
work=$(mktemp -d /tmp/LPXXXXXX)
dos_work="C:$(printf '%s' "$work" | tr '/' '\\')"
. "$(dirname "$0")/tmux_pane.sh" lptest

# Runs LOCALPO in a fresh pane with the settings given (NAME=value ...).
start() {
  start_pane "unset MV NETSIM NETSIM_STATION; export LANG=C.UTF-8 $*; '$localpo'; echo \"EXITED \$?\"; sleep 60"
}

. "$(dirname "$0")/records.sh"

# --- A new tree under a root that does not exist yet.
root="$work/ROOT"
start
wait_for "Enter directory under which to create MHS subdirectory structure."
wait_for " ===>"
tm send-keys -t t "$dos_work\\root" Enter
wait_for "Directory Created:  ${dos_work^^}\\ROOT\\MHS\\MAIL\\USERS"
wait_for "Enter MHS Host Name ===>"
tm send-keys -t t "hub1" Enter
wait_for "Enter MHS Host Name ===> hub1"
wait_for "   SET MV=${dos_work^^}\\ROOT\\"
wait_for "EXITED 0"
host_record HUB1 > "$work/expected"
cmp -s "$work/expected" "$root/MHS/MAIL/PUBLIC/NETDIR.TAB" || fail "NETDIR.TAB of the new tree"
[ "$(cat "$root/MHS/MAIL/PUBLIC/MHS.LCK")" = 12345678901234567890 ] || fail "MHS.LCK"
for d in MHS MHS/MAIL MHS/MAIL/PUBLIC MHS/MAIL/USERS; do
  [ -f "$root/$d/MHS.FLG" ] && [ ! -s "$root/$d/MHS.FLG" ] || fail "$d/MHS.FLG missing or not empty"
  [ -z "$(find "$root/$d/MHS.FLG" -perm -u+w)" ] || fail "$d/MHS.FLG is not read-only"
done

# --- MV names the tree: the host name is there, and is changed.
start "MV='$dos_work\\root'"
wait_for "MHS Host Name is HUB1"
wait_for "Do you wish to change the MHS Host Name?  (Y/N)"
tm send-keys -t t y
wait_for "Do you wish to change the MHS Host Name?  (Y/N) Y"
wait_for "Enter MHS Host Name ===>"
tm send-keys -t t "hub2" Enter
wait_for "EXITED 0"
tm capture-pane -p -t t | grep -qF "Directory Created" && fail "an existing directory was reported"
host_record HUB2 > "$work/expected"
cmp -s "$work/expected" "$root/MHS/MAIL/PUBLIC/NETDIR.TAB" || fail "NETDIR.TAB after the change"

# --- No: the name stays, exit code 254.
start "MV='$dos_work\\root'"
wait_for "Do you wish to change the MHS Host Name?  (Y/N)"
tm send-keys -t t n
wait_for "EXITED 254"
cmp -s "$work/expected" "$root/MHS/MAIL/PUBLIC/NETDIR.TAB" || fail "NETDIR.TAB after no"

# --- Esc at the root question.
start
wait_for " ===>"
tm send-keys -t t "C:\\elsewhere" Escape
wait_for "No directory specified, program aborted."
wait_for "EXITED 255"

# --- A tree on a server, typed as a network drive path.
mkdir -p "$work/fs1/sys"
cat > "$work/lan.net" <<'LAN'
server FS1
  volume SYS fs1/sys
  user ADMIN id 300
  equals ADMIN SUPERVISOR
  user JSMITH id 2001
station WS1
  login FS1 ADMIN
  drive F: FS1/SYS:
LAN
"$netsim" --store "$work/lan.db" load "$work/lan.net" >/dev/null || fail "netsim load"
start "NETSIM='$work/lan.db' NETSIM_STATION=WS1"
wait_for " ===>"
tm send-keys -t t "f:\\post" Enter
wait_for "EVERYONE has been successfully added as a trustee of SYS:POST\\MHS."
wait_for "EVERYONE rights mask to SYS:POST\\MHS\\MAIL has been successfully modified."
wait_for "File Server Name is FS1"
tm send-keys -t t "hub1" Enter
wait_for "   SET MV=\\\\FS1\\SYS\\POST\\"
wait_for "EXITED 0"
host_record HUB1 > "$work/expected"
cmp -s "$work/expected" "$work/fs1/sys/POST/MHS/MAIL/PUBLIC/NETDIR.TAB" || fail "NETDIR.TAB on FS1"
show=$("$netsim" --store "$work/lan.db" show)
grep -qF 'trustee SYS:POST\MHS EVERYONE 40' <<<"$show" || fail "EVERYONE on MHS: $show"
grep -qF 'trustee SYS:POST\MHS\MAIL EVERYONE 4F' <<<"$show" || fail "EVERYONE on MHS\\MAIL: $show"

# --- MBXPREP on the same network, as a process.
NETSIM="$work/lan.db" NETSIM_STATION=WS1 "$mbxprep" >"$work/out" 2>"$work/err"
rc=$?
[ $rc = 0 ] || fail "MBXPREP ended with $rc"
printf '%s\n' "SYS:MAIL Directory Created.      " "Mailbox created for User ADMIN." \
  "Mailbox created for User GUEST." "Mailbox created for User JSMITH." \
  "Mailbox created for User SUPERVISOR." "Dovrant! directory structure and rights verified." \
  > "$work/expected"
cmp -s "$work/expected" "$work/out" || { diff "$work/expected" "$work/out"; fail "MBXPREP output"; }
grep -qF "Verifying Mailboxes..." "$work/err" || fail "MBXPREP progress"
[ -d "$work/fs1/sys/MAIL/2001" ] || fail "no mail directory for JSMITH"
show=$("$netsim" --store "$work/lan.db" show)
grep -qF 'trustee SYS:MAIL\2001 JSMITH DF' <<<"$show" || fail "JSMITH's rights: $show"
grep -qF 'mask SYS:MAIL\2001 0E' <<<"$show" || fail "JSMITH's mask: $show"
echo "PASS"
