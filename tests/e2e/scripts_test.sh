#!/usr/bin/env bash
# ./demo and ./check as a newcomer meets them, in a copy of the scripts whose
# cmake, ctest, dpkg-query, apt-get and sudo are stand-ins that note every
# call: --help prints the usage on standard output and calls nothing, an
# unknown option prints it on the error stream with exit code 2, and ./demo
# shows the build's progress and runs the day on the site it keeps in
# build/demo-site.
#
#   scripts_test.sh SOURCE_DIR
set -u
source=$1
work=$(mktemp -d /tmp/SCRXXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

copy=$work/tree
mkdir -p "$copy/scripts" "$copy/examples" "$work/stubs"
cp "$source/demo" "$source/check" "$copy/"
cp "$source/scripts/ensure-deps.sh" "$copy/scripts/"
# The day stands in for itself: it notes the directories it is given.
cat >"$copy/examples/site.sh" <<EOF
#!/bin/sh
echo "site.sh \$*" >>"$work/calls"
echo "THE DAY RAN"
EOF
chmod +x "$copy/examples/site.sh"
for tool in cmake ctest dpkg-query apt-get sudo; do
  cat >"$work/stubs/$tool" <<EOF
#!/bin/sh
echo "$tool \$*" >>"$work/calls"
case "$tool \$1" in
  "dpkg-query -W") printf 'install ok installed' ;;
  "cmake --build")
    echo "[ 10%] Building CXX object platform/CMakeFiles/platform_dos.dir/path.cpp.o"
    echo "[ 50%] Built target platform_dos"
    echo "[100%] Built target wordscan" ;;
esac
exit 0
EOF
  chmod +x "$work/stubs/$tool"
done
export PATH="$work/stubs:$PATH"

# --help: the usage, and nothing installed, configured or built.
for script in demo check; do
  : >"$work/calls"
  out=$("$copy/$script" --help 2>"$work/err")
  code=$?
  [ "$code" = 0 ] || fail "./$script --help: exit code $code"
  [ -s "$work/err" ] && fail "./$script --help wrote to the error stream: $(cat "$work/err")"
  [ "$(head -n 1 <<<"$out")" = "usage: ./$script [$([ $script = demo ] && echo --help || echo '--sanitize | --release | --help')]" ] ||
    fail "./$script --help: $(head -n 1 <<<"$out")"
  [ -s "$work/calls" ] && fail "./$script --help called: $(cat "$work/calls")"
  [ -e "$copy/build" ] && fail "./$script --help made build/"

  # An unknown option: the same usage on the error stream, exit code 2.
  "$copy/$script" --no-such-option >"$work/out" 2>"$work/err"
  code=$?
  [ "$code" = 2 ] || fail "./$script with an unknown option: exit code $code"
  [ "$(cat "$work/err")" = "$out" ] || fail "./$script with an unknown option: $(cat "$work/err")"
  [ -s "$work/out" ] && fail "./$script with an unknown option wrote to the standard output"
  [ -s "$work/calls" ] && fail "./$script with an unknown option called: $(cat "$work/calls")"
done

# ./demo: the build's progress (a line per program built when the output is
# not a terminal), the build's own output kept in a log, then the day on the
# one site that every run reuses.
: >"$work/calls"
out=$(cd "$work" && "$copy/demo" 2>&1)
code=$?
[ "$code" = 0 ] || fail "./demo: exit code $code: $out"
expected="Building the programs in build/ (the full output goes to build/demo-build.log)
[100%] Built target wordscan
THE DAY RAN"
[ "$out" = "$expected" ] || fail "./demo said: $out"
grep -qF "[ 10%] Building CXX object" "$copy/build/demo-build.log" || fail "the build's output is not in the log"
grep -qx "site.sh build/bin build/demo-site" "$work/calls" || fail "the day ran as: $(grep site.sh "$work/calls")"
echo PASS
