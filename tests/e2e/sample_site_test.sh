#!/usr/bin/env bash
# The day at the sample site that ./demo shows: every program run there ends
# with the code a working site gives, and the day leaves its marks: the new
# mail is announced, the orphaned message file is removed and the mapping
# is listed; the summary says so. The script refuses a directory that holds
# files it did not make and leaves them be; a second day on its own site
# remakes what the first made and nothing else.
set -u
bin=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
site=$(mktemp -d /tmp/SITEXXXXXX)
trap 'rm -rf "$site"' EXIT
fail() { echo "FAIL: $*"; echo "--- output:"; cat "$site.log"; rm -f "$site.log"; exit 1; }

"$here/examples/site.sh" "$bin" "$site" >"$site.log" 2>&1 || fail "site.sh ended with $?"
grep -q "(not built yet)" "$site.log" && fail "a program of the day is missing"

# Each program's exit code, in the order the day runs them.
codes=$(grep -o '=== exit code [0-9]*' "$site.log" | awk '{print $4}' | tr '\n' ' ')
[ "$codes" = "0 0 0 1 0 0 " ] || fail "exit codes: $codes"

for text in "Mailbox created for User PAYROLL." \
            "Directory: CLERK1, User: PAYROLL - Alternate name mapping updated." \
            "PAYROLL ==> CLERK1" \
            "Dovrant!/MHS:  You Have New Electronic Mail Waiting" \
            "Processing User PAYROLL             1 files deleted." \
            "Process Complete!"; do
  grep -qF -- "$text" "$site.log" || fail "never said: $text"
done
[ -e "$site/fs1/sys/MAIL/1A2B/ORPHAN" ] && fail "the orphaned message file is still there"
grep -qxF "=== exit code 1 (MAILPEEK: 0 no new mail, 1 new mail waits, 255 no check made)" "$site.log" ||
  fail "MAILPEEK's exit code without its meaning"
summary=$(sed -n '/^=== the day in short$/,$p' "$site.log")
for text in "  mailpeek (exit code 1): new mail waits for PAYROLL at WS1 (in the MHS inbox of CLERK1)" \
            "  boxtrim (exit code 0): the orphaned message file removed from PAYROLL's mailbox (SYS:MAIL\\1A2B)" \
            "The site stays in $site; a later run on it makes the day anew. Look at it:" \
            "  $bin/netsim --store $site/lan.db show"; do
  grep -qxF -- "$text" <<<"$summary" || fail "the summary never said: $text"
done
[ "$(grep -c '^  [a-z]* (exit code [0-9]*): ' <<<"$summary")" = 6 ] || fail "a program is missing from the summary"

# The second day on the same site: what the first day made goes (a file
# left in a volume), what somebody else put there stays.
echo x >"$site/fs1/sys/LEFTOVER"
echo notes >"$site/notes.txt"
"$here/examples/site.sh" "$bin" "$site" >"$site.log" 2>&1 || fail "the second day ended with $?"
codes=$(grep -o '=== exit code [0-9]*' "$site.log" | awk '{print $4}' | tr '\n' ' ')
[ "$codes" = "0 0 0 1 0 0 " ] || fail "exit codes of the second day: $codes"
[ -e "$site/fs1/sys/LEFTOVER" ] && fail "the first day's volume was not made anew"
[ "$(cat "$site/notes.txt")" = notes ] || fail "the second day removed a file it did not make"

# A directory with files of its own is refused and left as it was, whether
# it is the script's first site there or one that only holds other files.
other=$(mktemp -d /tmp/OTHERXXXXXX)
echo keep >"$other/mine"
mkdir "$other/fs1"
out=$("$here/examples/site.sh" "$bin" "$other" 2>&1)
code=$?
[ "$code" = 2 ] || { rm -rf "$other"; fail "a foreign directory: exit code $code"; }
expected="$here/examples/site.sh: $other holds files that this script did not make; give a new or an empty directory for the site"
[ "$out" = "$expected" ] || { rm -rf "$other"; fail "a foreign directory: $out"; }
left=$(cd "$other" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./fs1 ./mine " ] && [ "$(cat "$other/mine")" = keep ] ||
  { rm -rf "$other"; fail "the foreign directory was changed: $left"; }
rm -rf "$other"
rm -f "$site.log"
echo PASS
