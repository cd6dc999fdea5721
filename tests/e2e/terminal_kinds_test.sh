#!/usr/bin/env bash
# The full-screen programs in tmux panes on the terminals users meet:
#  - monochrome terminals (vt100, vt220, xterm-mono): every selection bar
#    differs from the list around it (USERROLL, ALIASED's Modify and Delete
#    lists, WORDSCAN's Possible Words, TOOLMENU);
#  - a locale that is not UTF-8: the boxes in the terminal's own
#    line-drawing set;
#  - a window smaller than 80 x 25: a notice of the size needed, keys
#    waiting, the screen again once it fits;
#  - a cursor key whose ESC comes 150 ms before the rest;
#  - 200 Esc keys typed ahead in WORDSCAN: none lost, the screen right.
set -u
userroll=$1
aliased=$2
wordscan=$3
toolmenu=$4
demo=$5
work=$(mktemp -d /tmp/TKXXXXXX)
. "$(dirname "$0")/tmux_pane.sh" kindtest
. "$(dirname "$0")/records.sh"
pub="$work/tree/MHS/MAIL/PUBLIC"
mkdir -p "$pub" "$work/tree/MHS/MAIL/USERS"
{ zeros 128; user ALICE "Alice Able"; user BOB "Bob Baker"
  nick BOSS "The boss" JSMITH@HOST; nick CREW "The crew" CREW@HOST; } > "$pub/NETDIR.TAB"
printf 'See you tomorow at noon.\r\n' > "$work/MSG.TXT"
# TOOLMENU with its menu beside it.
cp "$toolmenu" "$work/toolmenu"
cp "$(dirname "$toolmenu")/TOOLMENU.INI" "$(dirname "$toolmenu")/TOOLMENU.HLP" "$work/"

run() { start_pane "export LANG=C.UTF-8 MV='$work/tree' $1; cd '$work'; $2; echo \"EXITED \$?\"; sleep 60" "${3:-80}" "${4:-25}"; }
# 1 when the cell where the text starts is in reverse video, else 0: the
# attributes set since the last reset before it on its row.
reverse_at() {
  local row prefix since
  row=$(tm capture-pane -p -e -t t | grep -F -- "$1" | head -1)
  [ -n "$row" ] || fail "no row shows: $1"
  prefix=${row%%"$1"*}
  since=${prefix##*$'\e'[0}
  if [[ "$since" =~ (^|\[|\;)7(\;|m) ]]; then echo 1; else echo 0; fi
}
bar_differs() {
  [ "$(reverse_at "$1")" != "$(reverse_at "$2")" ] || fail "$3: the bar ($1) looks like the list ($2)"
}

# --- Monochrome terminals: the bar on each list.
for term in vt100 vt220 xterm-mono; do
  rm -f "$pub"/USERROLL.* "$pub"/ALIASED.*
  run "TERM=$term" "'$userroll'"
  wait_for "BOB      - Bob Baker"
  bar_differs "ALICE    - Alice Able" "BOB      - Bob Baker" "USERROLL on $term"
  tm send-keys -t t Down
  sleep 0.5
  bar_differs "BOB      - Bob Baker" "ALICE    - Alice Able" "USERROLL on $term, bar moved"

  run "TERM=$term" "'$aliased'"
  wait_for "Modify Nicknames"
  tm send-keys -t t Down Enter
  wait_for "CREW ==> CREW@HOST"
  bar_differs "BOSS ==> JSMITH@HOST" "CREW ==> CREW@HOST" "ALIASED's Modify list on $term"
  tm send-keys -t t Escape
  wait_for "Delete Nicknames"
  sleep 0.5
  tm send-keys -t t Home Down Down Enter
  wait_for "Esc=Cancel  Enter=Delete"
  bar_differs "BOSS ==> JSMITH@HOST" "CREW ==> CREW@HOST" "ALIASED's Delete list on $term"

  run "TERM=$term" "'$wordscan' '$work/MSG.TXT' '$work'"
  wait_for "[ Possible Words ]"
  wait_for "tomorrow"
  bar_differs "(edit)" "tomorrow" "WORDSCAN's Possible Words on $term"

  run "TERM=$term" "./toolmenu"
  wait_for "Text Editor"
  bar_differs "Calculator" "Text Editor" "TOOLMENU on $term"
done

# --- A plain locale: the boxes in the terminal's line-drawing set (shift
# out, then its letters), nothing beyond ASCII.
run "LANG=C LC_ALL=C" "'$demo'"
wait_for "Keys show their codes"
tm capture-pane -p -e -t t | sed -n 4p | grep -qF $'\x0elqqqqqqqqqqqqqqqqqq' ||
  fail "the top border is not in the line-drawing set: $(tm capture-pane -p -e -t t | sed -n 4p | cat -v)"
tm capture-pane -p -e -t t | sed -n 6p | grep -qF $'\x0etqqqqqqqqqqqqqqq' || fail "the line joining the border"
tm capture-pane -p -t t | grep -q $'[\x80-\xff]' && fail "characters beyond ASCII on the screen"

# --- A window too small: the notice, keys wait, the screen once it fits.
rm -f "$pub"/USERROLL.*
run "" "'$userroll'" 60 20
wait_for "This screen needs a window of 80 x 25; this one is 60 x 20."
tm send-keys -t t IC
sleep 0.5
tm capture-pane -p -t t | grep -qF "User Name:" && fail "a key was taken while the screen did not fit"
tm resize-window -t t -x 80 -y 24
wait_for "This screen needs a window of 80 x 25; this one is 80 x 24."
tm resize-window -t t -x 80 -y 25
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
wait_for "User Name:"
tm capture-pane -p -t t | grep -qF "This screen needs" && fail "the notice stayed"
tm send-keys -t t Escape
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
tm send-keys -t t Escape
wait_for "EXITED 0"

# --- ESC, then the rest of Down 150 ms later: one key.
run "" "'$userroll'"
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
tm send-keys -t t Escape
sleep 0.15
tm send-keys -t t -l '[B'
tm send-keys -t t Enter
wait_for "Full Name:"
wait_for "Bob Baker"
tm send-keys -t t Escape
wait_for "Esc=Cancel  Enter=Modify   Ins=Add   Del=Delete"
tm send-keys -t t Escape
wait_for "EXITED 0"

# --- 200 Esc keys typed ahead in WORDSCAN, over lines of one unknown word
# each. By the check's rules each line takes three keys (the word's
# dialogue, the poll after the word, the poll at the line's end): the 200
# Esc keys and one more key skip 67 lines, and line 68's dialogue waits.
: > "$work/LONG.TXT"
n=0
for a in j k v x z; do for b in j k v x z; do for c in j k v x z; do
  n=$((n + 1))
  printf 'q%s%s%sw\r\n' "$a" "$b" "$c" >> "$work/LONG.TXT"
done; done; done
line() { sed -n "${1}p" "$work/LONG.TXT" | tr -d '\r'; }
run "" "'$wordscan' '$work/LONG.TXT' '$work'"
wait_for "[ Possible Words ]"
keys=$(for _ in $(seq 200); do printf 'Escape '; done)
# shellcheck disable=SC2086
tm send-keys -t t $keys x
wait_for "│$(line 68) "
sleep 1
screen=$(tm capture-pane -p -t t)
rows=$(echo "$screen" | sed -n 7,12p)
expected=$(for i in 63 64 65 66 67 68; do printf '│%-78s│\n' "$(line $i)"; done)
[ "$rows" = "$expected" ] || fail "the message window after the burst: $rows"
echo "$screen" | grep -qF "F1=Help    Esc=Skip    Enter=Select     F10=Exit" || fail "the word dialogue's keys"
echo "$screen" | grep -qF "[ Possible Words ]" || fail "the word dialogue"
colours=$(tm capture-pane -e -p -t t | sed -n 12p)
case "$colours" in
  *$'\e[34m\e[47m'"$(line 68)"*) ;;
  *) fail "line 68's word is not highlighted: $(echo "$colours" | cat -v)" ;;
esac
tm send-keys -t t F10
wait_for "EXITED 0"
echo "PASS"
