#!/usr/bin/env bash
# A day at the sample site: the LAN of lan.net with an MHS tree on FS1, and
# the programs run at the stations where the administrator and the users
# would run them. Programs that are not built are passed over.
#
#   examples/site.sh BINDIR [SITEDIR]
#
# SITEDIR (a new temporary directory when not given) receives the store,
# the servers' volumes and the stations' drives. It must be new, empty, or a
# site this script made before (it leaves a mark there): the day that site
# holds is then removed and made anew, and nothing else in SITEDIR is
# touched. A directory that holds anything else is refused.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BINDIR [SITEDIR]" >&2; exit 2; }
bin=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)

# What a day makes in the site directory, and the mark that says so.
mark=.dovrant-sample-site
made="lan.net lan.db lan.db-wal lan.db-shm lan.db-journal fs1 fs2 laptop"
refuse() { echo "$0: $1" >&2; exit 2; }

if [ $# -ge 2 ]; then
  site=$2
  if [ -e "$site" ] && [ ! -d "$site" ]; then
    refuse "$site is not a directory; give a new or an empty directory for the site"
  fi
  mkdir -p -- "$site"
  site=$(cd "$site" && pwd)
  if [ -f "$site/$mark" ] && [ ! -L "$site/$mark" ] && [ -O "$site/$mark" ]; then
    # A site made here before: its day goes, whatever else is there stays.
    for name in $made; do rm -rf -- "${site:?}/$name"; done
  elif [ -n "$(ls -A -- "$site")" ]; then
    refuse "$site holds files that this script did not make; give a new or an empty directory for the site"
  fi
else
  site=$(mktemp -d "${TMPDIR:-/tmp}/dovrant-site-XXXXXX")
fi
printf '%s\n' "A sample site made by examples/site.sh. A later run on this directory" \
  "removes and remakes what the day made here: $made." >"$site/$mark"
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

# at STATION PROGRAM [ARGS...]: runs a program at a station, with MV on F:,
# and keeps its exit code for the summary.
declare -A code_of
at() {
  local station=$1 program=$2
  shift 2
  echo
  echo "=== at $station: $program${*:+ $*}"
  if [ ! -x "$bin/$program" ]; then
    echo "(not built yet)"
    return 0
  fi
  local code=0 meaning=""
  NETSIM_STATION=$station MV='F:\' "$bin/$program" "$@" </dev/null 2>&1 || code=$?
  code_of[$program]=$code
  [ "$program" = mailpeek ] && meaning=" (MAILPEEK: 0 no new mail, 1 new mail waits, 255 no check made)"
  echo "=== exit code $code$meaning"
}

echo "The sample site is in $site"
at ADMINPC mbxprep
at ADMINPC shortmap
at ADMINPC namebind
at WS1 mailpeek
# An orphaned message file in PAYROLL's mail directory, written long ago.
orphan=""
if [ -d "$sys/MAIL/1A2B" ]; then
  orphan="$sys/MAIL/1A2B/ORPHAN"
  echo x >"$orphan"
  touch -d '40 days ago' "$orphan"
fi
at ADMINPC boxtrim FS1
at ADMINPC rostmake

echo
echo "=== the network at the end of the day (netsim show, trustees, masks, mappings)"
"$bin/netsim" show | grep -E '^(server|station)|trustee|mask|property MHSNAME|login' || true

# The day in short, from what the programs answered and left behind.
# said PROGRAM TEXT: what the program did, when it ran to its end (code 0).
ran() { [ -n "${code_of[$1]:-}" ]; }
told() { echo "  $1 (exit code ${code_of[$1]}): $2"; }
said() {
  ran "$1" || return 0
  if [ "${code_of[$1]}" = 0 ]; then told "$1" "$2"; else told "$1" "stopped: its messages are above"; fi
}
echo
echo "=== the day in short"
if ran mbxprep; then
  boxes=$(find "$sys/MAIL" -mindepth 1 -maxdepth 1 -type d -name '[0-9A-F]*' 2>/dev/null | wc -l)
  said mbxprep "$boxes NetWare mail directories in FS1's SYS:MAIL, each user a trustee of his own"
fi
said shortmap "PAYROLL, the trustee of MHS\\MAIL\\USERS\\CLERK1, mapped to the MHS name CLERK1; JSMITH and MJONES keep their own"
said namebind "the mappings listed, the MHSNAME index rebuilt"
if ran mailpeek; then
  case ${code_of[mailpeek]} in
    0) told mailpeek "no new mail for PAYROLL at WS1" ;;
    1) told mailpeek "new mail waits for PAYROLL at WS1 (in the MHS inbox of CLERK1)" ;;
    *) told mailpeek "the check for new mail could not be made: its messages are above" ;;
  esac
fi
if ran boxtrim && [ -n "$orphan" ]; then
  if [ -e "$orphan" ]; then
    told boxtrim "the orphaned message file in PAYROLL's mailbox is still there"
  else
    said boxtrim "the orphaned message file removed from PAYROLL's mailbox (SYS:MAIL\\1A2B)"
  fi
fi
said rostmake "no user list written: NETDIR.TAB's 3 users are too few (lists start above 500)"
echo
echo "The site stays in $site; a later run on it makes the day anew. Look at it:"
echo "  $bin/netsim --store $site/lan.db show"
echo "Run a program there yourself (the README says what each needs):"
echo "  NETSIM=$site/lan.db NETSIM_STATION=ADMINPC MV='F:\\' $bin/namebind"
