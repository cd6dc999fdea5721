#!/usr/bin/env bash
# WORDSCAN in a tmux pane of 80 x 25, as a user meets it: a short message
# with one misspelt word is checked, the first suggestion is picked, the
# save is accepted, and the message file is compared byte for byte.
set -u
wordscan=$1
work=$(mktemp -d /tmp/WSXXXXXX)
. "$(dirname "$0")/tmux_pane.sh" wstest

# The message as the mail program leaves it (CR LF lines); the personal
# dictionary goes into the work directory, not beside the program.
printf 'See you tomorow at noon.\r\n' > "$work/MSG.TXT"
start_pane "export LANG=C.UTF-8; '$wordscan' '$work/MSG.TXT' '$work'; echo \"EXITED \$?\"; sleep 60"

wait_for "Dovrant! Spell Checker v1.00"
wait_for "[ Message Text ]"
wait_for "See you tomorow at noon."
wait_for "[ Possible Words ]"
wait_for "F1=Help    Esc=Skip    Enter=Select     F10=Exit"
screen=$(tm capture-pane -p -t t)
echo "$screen" | sed -n 16p | grep -qF "│ (edit)" || fail "(edit) is the first entry"
echo "$screen" | sed -n 17p | grep -qF "│ tomorrow" || fail "the best suggestion, in the word's letter case"

# The help for the list, then back to it.
tm send-keys -t t F1
wait_for "[ Help ]"
wait_for "Possible Words"
tm send-keys -t t Escape
wait_gone "[ Help ]"
wait_for "[ Possible Words ]"

tm send-keys -t t Down Enter
wait_for "6 words checked, 1 words changed."
wait_for "Save Changes? [Y,n]"
wait_for "See you tomorrow at noon."
tm send-keys -t t y
wait_for "EXITED 0"

printf 'See you tomorrow at noon.\r\n' > "$work/expected"
cmp -s "$work/expected" "$work/MSG.TXT" || fail "the corrected message: $(od -c "$work/MSG.TXT" | head -3)"
[ -e "$work/MSG.BAK" ] && fail "the corrected copy was left behind"
[ -e "$work/MSG.TMP" ] && fail "the safety copy was left behind"
[ -f "$work/WORDSCAN.USR" ] || fail "the personal dictionary was not created"
[ -s "$work/WORDSCAN.USR" ] && fail "the personal dictionary is not empty"

# The personal dictionary editor: a word is added, the change saved.
start_pane "export LANG=C.UTF-8; '$wordscan' -M '$work'; echo \"EXITED \$?\"; sleep 60"
wait_for "[ Personal Dictionary Entries ]"
wait_for "Esc=Exit   Ins=Add   Del=Delete   F1=Help"
tm send-keys -t t IC
wait_for "[ Add Word to Dictionary ]"
wait_for "Esc=Cancel    Enter=Save"
tm send-keys -t t -l "Hello"
tm send-keys -t t Enter
wait_for "│ hello"
tm send-keys -t t Escape
wait_for "Save Changes? [Y,n]"
tm send-keys -t t Enter
wait_for "EXITED 0"
printf 'HELLO\n' > "$work/expected"
cmp -s "$work/expected" "$work/WORDSCAN.USR" || fail "the saved dictionary: $(od -c "$work/WORDSCAN.USR" | head -3)"
echo "PASS"
