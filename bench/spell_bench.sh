#!/usr/bin/env bash
# Words checked per second on one generated text (5% misspelt), side by side
# in one run: hunspell -l -d en_US (the baseline), lexbase lookup on the
# shipped dictionary reading the text on standard input, and the check run's
# path and the dictionary's lookup in process (lexicon_bench). Then the same
# at ten times the text, for the growth.
#
#   bench/spell_bench.sh [BUILD_DIR] [WORDS]     (defaults: build, 200000)
#
# hunspell is a benchmark-only dependency: the script installs Debian's
# hunspell and hunspell-en-us when they are missing and it may (root with
# apt-get), and otherwise leaves the baseline out with a line that says so.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
words=${2:-200000}
bin=$(cd "$build/bin" && pwd)
for tool in lexbase lexicon_bench WORDSCAN.DIC; do
  [ -e "$bin/$tool" ] || { echo "spell_bench: $bin/$tool is missing: build first" >&2; exit 2; }
done

have_hunspell() { command -v hunspell >/dev/null 2>&1 && [ -e /usr/share/hunspell/en_US.dic ]; }
if ! have_hunspell && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing hunspell and hunspell-en-us for the baseline..."
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hunspell hunspell-en-us >/dev/null 2>&1 || true
fi
baseline=yes
if ! have_hunspell; then
  baseline=no
  echo "hunspell with en_US cannot be had here: the baseline is left out"
fi

# A directory with a DOS-valid name (8 characters), for lexbase's paths.
work=$(mktemp -d /tmp/spbXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$bin/WORDSCAN.DIC" "$work/WORDSCAN.DIC"

now() { date +%s.%N; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
# Seconds of the fastest of RUNS runs of a command line (its output dropped).
fastest() {
  local runs=$1 best="" start end took
  for ((i = 0; i < runs; ++i)); do
    start=$(now)
    bash -c "$2" >/dev/null
    end=$(now)
    took=$(calc %.6f "$end - $start")
    if [ -z "$best" ] || [ "$(calc %d "$took < $best")" = 1 ]; then best=$took; fi
  done
  echo "$best"
}
ratio() { [ -n "$2" ] && calc %.2f "$1 / $2" || echo -; }

# run_size WORDS RUNS: the table for one text; the seconds go to times_<path>.
declare -A seconds
run_size() {
  local n=$1 runs=$2 text="$work/T$1.TXT" t r label
  "$bin/lexicon_bench" text "$n" "$text"
  echo
  echo "text: $n words, $(wc -c <"$text") bytes, every 20th word misspelt (fastest of $runs runs)"
  printf '%-44s %10s %14s %10s\n' "path" "seconds" "words/s" "x hunspell"
  local base=""
  if [ "$baseline" = yes ]; then
    t=$(fastest "$runs" "hunspell -l -d en_US < '$text'")
    base=$(calc %.0f "$n / $t")
    seconds[hunspell,$n]=$t
    printf '%-44s %10.3f %14s %10s\n' "hunspell -l -d en_US" "$t" "$base" "1.00"
  fi
  t=$(fastest "$runs" "cd '$work' && '$bin/lexbase' lookup WORDSCAN.DIC - < '$text'")
  r=$(calc %.0f "$n / $t")
  seconds[lexbase,$n]=$t
  printf '%-44s %10.3f %14s %10s\n' "lexbase lookup WORDSCAN.DIC - (a process)" "$t" "$r" "$(ratio "$r" "$base")"
  # In process: the check run's path and the dictionary alone.
  while read -r name _ _ _ _ _ t _ r _; do
    label="WORDSCAN's check path (in process)"
    [ "$name" = dictionary ] && label="dictionary lookup alone (in process)"
    seconds[$name,$n]=$t
    r=$(calc %.0f "$r")
    printf '%-44s %10.3f %14s %10s\n' "$label" "$t" "$r" "$(ratio "$r" "$base")"
  done < <("$bin/lexicon_bench" run "$text" | sed 's/^check run path/check x/; s/^dictionary alone/dictionary x/')
}

run_size "$words" 3
run_size $((words * 10)) 1
echo
echo "growth, seconds at $((words * 10)) words over seconds at $words:"
for path in hunspell lexbase check dictionary; do
  [ -n "${seconds[$path,$words]:-}" ] || continue
  printf '  %-12s %6.1fx\n' "$path" "$(calc %.3f "${seconds[$path,$((words * 10))]} / ${seconds[$path,$words]}")"
done
