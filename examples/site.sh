#!/usr/bin/env bash
# A day at the sample site: the LAN of lan.net with an MHS tree on FS1, and
# the programs run at the stations where the administrator and the users
# would run them. Programs that are not built are passed over.
#
#   examples/site.sh BINDIR [SITEDIR]
#
# SITEDIR (made fresh; a new temporary directory when not given) receives
# the store, the servers' volumes and the stations' drives.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BINDIR [SITEDIR]" >&2; exit 2; }
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
site=${2:-$(mktemp -d "${TMPDIR:-/tmp}/dovrant-site-XXXXXX")}
rm -rf "$site"
mkdir -p "$site"
site=$(cd "$site" && pwd)
cp "$here/lan.net" "$site/"
export NETSIM="$site/lan.db"
"$bin/netsim" load "$site/lan.net"

sys="$site/fs1/sys"
mhs="$sys/MHS/MAIL"

# record FILE INDEX OFFSET TEXT: writes TEXT into 128-byte record INDEX.
record() {
  local file=$1 index=$2 offset=$3 text=$4
  local size=$(( (index + 1) * 128 ))
  [ -f "$file" ] || : >"$file"
  [ "$(stat -c %s "$file")" -ge "$size" ] || truncate -s "$size" "$file"
  printf '%b' "$text" | dd of="$file" bs=1 seek=$(( index * 128 + offset )) conv=notrunc \
    status=none
}

# NETDIR.TAB: the host record (host FS1HUB, kind G), then three MHS users.
mkdir -p "$mhs/PUBLIC"
tab="$mhs/PUBLIC/NETDIR.TAB"
record "$tab" 0 2 'FS1HUB'
record "$tab" 0 117 'G'
record "$tab" 0 118 'FS1HUB'
n=1
for user in "CLERK1:Payroll Clerk" "JSMITH:John Smith" "MJONES:Mary Jones"; do
  record "$tab" $n 0 '\x02'
  record "$tab" $n 1 "${user%%:*}"
  record "$tab" $n 10 "${user#*:}"
  record "$tab" $n 46 'POSTMAST'
  mkdir -p "$mhs/USERS/${user%%:*}/POSTMAST" "$mhs/USERS/${user%%:*}/PKTGATE"
  n=$((n + 1))
done

# A message waits in CLERK1's MHS inbox.
printf 'SMF-70\r\nFrom: JSMITH\r\nTo: CLERK1\r\nSubject: Payroll run\r\n\r\nIs it done?\r\n' \
  >"$mhs/USERS/CLERK1/POSTMAST/MSG00001"

# at STATION PROGRAM [ARGS...]: runs a program at a station, with MV on F:.
at() {
  local station=$1 program=$2
  shift 2
  echo
  echo "=== at $station: $program${*:+ $*}"
  if [ ! -x "$bin/$program" ]; then
    echo "(not built yet)"
    return 0
  fi
  local code=0
  NETSIM_STATION=$station MV='F:\' "$bin/$program" "$@" </dev/null 2>&1 || code=$?
  echo "=== exit code $code"
}

echo "The sample site is in $site"
at ADMINPC mbxprep
at ADMINPC shortmap
at ADMINPC namebind
at WS1 mailpeek
# An orphaned message file in PAYROLL's mail directory, written long ago.
if [ -d "$sys/MAIL/1A2B" ]; then
  echo x >"$sys/MAIL/1A2B/ORPHAN"
  touch -d '40 days ago' "$sys/MAIL/1A2B/ORPHAN"
fi
at ADMINPC boxtrim FS1
at ADMINPC rostmake

echo
echo "=== the network at the end of the day (netsim show, trustees, masks, mappings)"
"$bin/netsim" show | grep -E '^(server|station)|trustee|mask|property MHSNAME|login' || true
