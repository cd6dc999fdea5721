#!/usr/bin/env bash
# The README's first run by hand, as written there, in a scratch directory
# in place of the README's C:\SRV\POST: LOCALPO answered as the README's
# transcript shows prints that transcript line for line, and the USERROLL
# command that follows opens the tree in a tmux pane of 80 x 25. And the
# README's own build goes to a folder that ./check does not use, in parallel.
#
#   readme_example_test.sh SOURCE_DIR BIN_DIR
set -u
source=$1
bin=$2
work=$(mktemp -d /tmp/RDXXXXXX)
. "$(dirname "$0")/tmux_pane.sh" rdtest

readme=$source/README.md
# The README's directory, and the scratch one that stands in for it.
readme_root='C:\SRV\POST'
root="C:$(echo "$work" | tr / '\\' | tr a-z A-Z)\\POST"

# The transcript: the code block that starts with the LOCALPO command.
sed -n '/^\$ build\/bin\/localpo$/,/^```$/p' "$readme" | sed '1d;$d' >"$work/transcript"
[ -s "$work/transcript" ] || fail "the README shows no run of build/bin/localpo"
grep -qF "$readme_root" "$work/transcript" || fail "the README's transcript does not use $readme_root"
# What the user types there: the text behind the two prompts.
answer=$(sed -n 's/^ ===> //p' "$work/transcript")
host=$(sed -n 's/^Enter MHS Host Name ===> //p' "$work/transcript")
[ "$answer" = "$readme_root" ] || fail "the README's answer to the directory prompt: $answer"
[ -n "$host" ] || fail "the README's transcript types no host name"

# LOCALPO's own output from the directory prompt on (the README shows "..."
# for the banner), with the scratch directory in the README's place.
printf '%s\n%s\n' "$root" "$host" | (cd "$work" && env -u MV "$bin/localpo") >"$work/out" 2>"$work/err"
code=$?
[ "$code" = 0 ] || fail "LOCALPO ended with $code: $(cat "$work/out" "$work/err")"
shown=$(sed -n '/^Enter directory under which/,$p' "$work/out")
shown=${shown//"$root"/"$readme_root"}
expected=$(sed '1{/^\.\.\.$/d}' "$work/transcript")
[ "$shown" = "$expected" ] ||
  fail "LOCALPO does not say what the README shows: $(diff <(echo "$expected") <(echo "$shown"))"
[ -f "$work/POST/MHS/MAIL/PUBLIC/NETDIR.TAB" ] || fail "no tree was made"

# The README's USERROLL command, on the scratch tree.
command=$(grep -m1 "^MV='$(printf '%s' "$readme_root" | sed 's/\\/\\\\/g')\\\\' build/bin/userroll$" "$readme")
[ -n "$command" ] || fail "the README has no USERROLL command for the tree LOCALPO made"
start_pane "cd '$source'; export LANG=C.UTF-8; MV='$root\\' '$bin/userroll'; echo \"EXITED \$?\"; sleep 60"
wait_for "Dovrant!/MHS Defined Users:"
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
tm send-keys -t t Escape
wait_for "EXITED 0"

# The build of one's own: a folder of its own (./check's keep -DDOVRANT_WERROR=ON
# in their cache) and a parallel build.
own=$(grep -m1 '^cmake -S \. -B ' "$readme")
folder=$(sed -n 's/^cmake -S \. -B \([^ ]*\) .*/\1/p' <<<"$own")
case "$folder" in
  "" | build | build-san | build-rel) fail "the README's own build uses the folder '$folder': $own" ;;
esac
grep -qF "&& cmake --build $folder -j" <<<"$own" || fail "the README's own build is not parallel: $own"
echo PASS
