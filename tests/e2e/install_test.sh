#!/usr/bin/env bash
# The install as a packager and a site meet it: `cmake --install` into a
# scratch prefix puts the programs and their files in lib/dovrant with a link
# to each program in bin; WORDSCAN and TOOLMENU started from PATH, in a tmux
# pane of 80 x 25, find their dictionary, help files and menu there; an
# install over an earlier one keeps the site's edited menu; a staged install
# (DESTDIR) gives links that hold inside the stage; and the programs
# configure alone, without GoogleTest or Google Benchmark.
#
#   install_test.sh BUILD_DIR SOURCE_DIR CMAKE
set -u
build=$1
source=$2
cmake=$3
work=$(mktemp -d /tmp/INSXXXXXX)
. "$(dirname "$0")/tmux_pane.sh" instest

programs="userroll aliased namebind shortmap boxtrim mailpeek wordscan toolmenu localpo mbxprep
          rostmake netsim lexbase"
files="WORDSCAN.DIC WORDSCAN.HLP TOOLMENU.HLP TOOLMENU.INI"
prefix=$work/usr

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "cmake --install ended with $?"; }

# Each program in lib/dovrant, reached from bin through a relative link;
# the files beside the programs, as the build made them.
for p in $programs; do
  [ -f "$prefix/lib/dovrant/$p" ] && [ -x "$prefix/lib/dovrant/$p" ] || fail "lib/dovrant/$p is not installed"
  [ -L "$prefix/bin/$p" ] || fail "bin/$p is not a link"
  [ "$(readlink "$prefix/bin/$p")" = "../lib/dovrant/$p" ] || fail "bin/$p links to $(readlink "$prefix/bin/$p")"
  cmp -s "$build/bin/$p" "$prefix/lib/dovrant/$p" || fail "lib/dovrant/$p differs from the build's"
done
for f in $files; do
  cmp -s "$build/bin/$f" "$prefix/lib/dovrant/$f" || fail "lib/dovrant/$f is missing or differs"
done
extra=$(cd "$prefix" && find . \( -type f -o -type l \) | sort | grep -vE "^\./(bin|lib/dovrant)/" )
[ -z "$extra" ] || fail "installed beyond bin and lib/dovrant: $extra"

# The site edits its menu: an entry for every user, before the first section.
ini=$prefix/lib/dovrant/TOOLMENU.INI
{ printf 'Site Entry;echo;from the site menu\r\n'; cat "$ini"; } >"$work/site.ini"
cp "$work/site.ini" "$ini"

# The programs run from PATH, in a directory of their own; the personal
# dictionary goes into the work directory.
mkdir "$work/home"
printf 'See you tomorow at noon.\r\n' >"$work/home/MSG.TXT"
run_from_path() {
  start_pane "cd '$work/home'; export LANG=C.UTF-8 PATH='$prefix/bin:/usr/bin:/bin' RESIDENT_DIR='$work/run' $1; $2; echo \"EXITED \$?\"; sleep 60"
}

# WORDSCAN: the dictionary's suggestion, the help file, then F10 (abort).
run_from_path "" "wordscan MSG.TXT '$work/home'"
wait_for "[ Possible Words ]"
wait_for "tomorrow"
tm send-keys -t t F1
wait_for "[ Help ]"
wait_for "The highlighted word was not found in any dictionary."
tm send-keys -t t Escape
wait_gone "[ Help ]"
wait_for "[ Possible Words ]"
tm send-keys -t t F10
wait_for "EXITED 0"
[ "$(cat "$work/home/MSG.TXT")" = "$(printf 'See you tomorow at noon.\r')" ] || fail "the message was changed"

# TOOLMENU: the site's menu with its command prompt (COMSPEC set), the help
# file; the command prompt entry starts the shell that COMSPEC names.
run_from_path "COMSPEC=/bin/bash" "toolmenu"
wait_for "[ Dovrant! Accessories ]"
wait_for "Site Entry"
wait_for "Command Prompt"
tm send-keys -t t F1
wait_for "[ Help ]"
wait_for "move the selection bar"
tm send-keys -t t Escape
wait_gone "[ Help ]"
order=$(tm capture-pane -p -t t | grep -oE "(Calculator|Command Prompt|Site Entry|Text Editor)" | tr '\n' ,)
[ "$order" = "Calculator,Command Prompt,Site Entry,Text Editor," ] || fail "menu: $order"
tm send-keys -t t Down Enter
wait_for "Type EXIT to return to Dovrant! E-Mail..."
tm send-keys -t t -l "exit 3"
tm send-keys -t t Enter
wait_for "EXITED 3"

# Without COMSPEC the command prompt entry is not in the menu.
run_from_path "" "env -u COMSPEC toolmenu"
wait_for "[ Dovrant! Accessories ]"
wait_for "Site Entry"
tm capture-pane -p -t t | grep -qF "Command Prompt" && fail "Command Prompt without COMSPEC"
tm send-keys -t t Escape
wait_for "EXITED 0"

# An install over this one keeps the site's menu and restores the rest.
rm "$prefix/lib/dovrant/WORDSCAN.HLP" "$prefix/bin/wordscan"
"$cmake" --install "$build" --prefix "$prefix" >"$work/again.log" 2>&1 ||
  { cat "$work/again.log"; fail "the second install ended with $?"; }
cmp -s "$work/site.ini" "$ini" || fail "the second install replaced the site's TOOLMENU.INI"
grep -qF "Keeping the site's own: $ini" "$work/again.log" || fail "the kept menu was not reported"
cmp -s "$build/bin/WORDSCAN.HLP" "$prefix/lib/dovrant/WORDSCAN.HLP" || fail "WORDSCAN.HLP not restored"
[ "$(readlink "$prefix/bin/wordscan")" = "../lib/dovrant/wordscan" ] || fail "bin/wordscan not restored"

# A staged install: everything below DESTDIR, the links relative.
DESTDIR=$work/stage "$cmake" --install "$build" --prefix /usr >"$work/stage.log" 2>&1 ||
  { cat "$work/stage.log"; fail "the staged install ended with $?"; }
for p in $programs; do
  [ "$(readlink "$work/stage/usr/bin/$p")" = "../lib/dovrant/$p" ] || fail "staged bin/$p"
  [ -x "$work/stage/usr/lib/dovrant/$p" ] || fail "staged lib/dovrant/$p"
done
cmp -s "$build/bin/TOOLMENU.INI" "$work/stage/usr/lib/dovrant/TOOLMENU.INI" || fail "staged menu"

# The programs alone: with BUILD_TESTING off, GoogleTest and Google
# Benchmark are not looked for (a search for them would fail here), and the
# build has the programs and no test.
"$cmake" -S "$source" -B "$work/programs" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; fail "the configuration without tests ended with $?"; }
"$cmake" --build "$work/programs" --target help >"$work/targets" || fail "no target list"
for p in $programs; do
  grep -qx "\.\.\. $p" "$work/targets" || fail "the build without tests has no $p"
done
tests=$(grep -E "_tests$|_bench$|platform_testing|stand_in_resident|show_tail" "$work/targets")
[ -z "$tests" ] || fail "the build without tests still has: $tests"
echo "PASS"
