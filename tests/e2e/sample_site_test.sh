#!/usr/bin/env bash
# The day at the sample site that ./demo shows: every program run there ends
# with the code a working site gives, and the day leaves its marks: the new
# mail is announced, the orphaned message file is removed and the mapping
# is listed.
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
rm -f "$site.log"
echo PASS
