#!/usr/bin/env bash
# Runs the program with its options in a terminal without a display: --help and --version answer on
# standard output with status 0, and an argument it does not take is refused on standard error with
# status 2, all before the toolkit looks for a display. The window itself, with no display or with
# one that cannot be reached, ends with one line and status 3, never Qt's abort; offscreen it opens.
# Usage: tests/command_line_test.sh PROGRAM VERSION
set -uo pipefail
program="$1"
version="$2"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
no_display=(env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY)

# Runs the program with the arguments after the expected status; leaves its output in $out, $err.
run() {
  local expected="$1"; shift
  "${no_display[@]}" "$program" "$@" >"$scratch/out" 2>"$scratch/err"
  local status=$?
  out="$(cat "$scratch/out")"
  err="$(cat "$scratch/err")"
  [ "$status" -eq "$expected" ] || fail "'$*' exits with $status, not $expected; stderr: $err"
}

# The window without a display: one line says so, with status 3. Where a display or a platform is
# named but cannot start, Qt says why and one line of ours ends it in place of Qt's abort. The
# variables before "|" are set for the case; the words after it are its arguments.
declare -A says=(
  [none]="filelist: cannot open the window: there is no display (X11 or Wayland): DISPLAY and WAYLAND_DISPLAY are not set"
  [failed]="filelist: cannot open the window: Qt's platform plugin could not start (the lines above say why); the window needs a display, X11 or Wayland"
)
while IFS='|' read -r vars args expected; do
  # shellcheck disable=SC2086  # the case's words are its variables and arguments
  env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY $vars "$program" $args >"$scratch/out" 2>"$scratch/err"
  status=$?
  case="'$vars' '$args'"
  [ "$status" -eq 3 ] || fail "$case exits with $status, not 3: $(cat "$scratch/err")"
  [ -s "$scratch/out" ] && fail "$case wrote to stdout: $(cat "$scratch/out")"
  [ "$(tail -n 1 "$scratch/err")" = "${says[$expected]}" ] || fail "$case does not end with \"${says[$expected]}\": $(cat "$scratch/err")"
  [ "$(grep -c '^filelist:' "$scratch/err")" -eq 1 ] || fail "$case says more than one line of its own: $(cat "$scratch/err")"
  grep -q 'Reinstalling' "$scratch/err" && fail "$case lets Qt's fatal message through: $(cat "$scratch/err")"
  [ "$expected" = none ] && [ "$(wc -l <"$scratch/err")" -ne 1 ] && fail "$case says more than its line: $(cat "$scratch/err")"
done <<'CASES'
||none
|-style Fusion -reverse|none
DISPLAY=|-qwindowtitle -platform|none
DISPLAY=:65001||failed
WAYLAND_DISPLAY=filelist-test-none||failed
QT_QPA_PLATFORM=filelist-test-none||failed
|-platform filelist-test-none|failed
|-display :65001|failed
CASES

# The help: what the window does, what each button ends with, and the options.
for help in --help -h "-style Fusion --help" "-qwindowtitle x -h"; do
  # shellcheck disable=SC2086  # the case's words are its arguments
  run 0 $help
  [ -z "$err" ] || fail "'$help' wrote to stderr: $err"
  [[ "$out" == "Usage: filelist [OPTION]..."$'\n'* ]] || fail "'$help' does not begin with the usage: $out"
  for words in Vorlask Pellund Quiraset '"success"' 'incomplete: N folders could not be read' \
    'cannot open folder "FOLDER"' '-h, --help' '--version' '-platform'; do
    [[ "$out" == *"$words"* ]] || fail "'$help' does not mention $words"
  done
done

# The version: the project's, a Qt option before it or not.
for args in --version "-style=Fusion --version" "-reverse --version"; do
  # shellcheck disable=SC2086
  run 0 $args
  [ "$out" = "filelist $version" ] || fail "'$args' prints \"$out\", not \"filelist $version\""
  [ -z "$err" ] || fail "'$args' wrote to stderr: $err"
done

# What the program does not take: refused with the argument named, nothing on standard output, and
# the help and version never reached after it.
refused() {
  local words="$1"; shift
  run 2 "$@"
  [ -z "$out" ] || fail "'$*' wrote to stdout: $out"
  [[ "$err" == *"$words"* ]] || fail "'$*' does not say \"$words\": $err"
  [[ "$err" == *"Try 'filelist --help'"* ]] || fail "'$*' does not point to --help: $err"
}
refused "unknown option '--bogus'" --bogus --version
refused "unknown option '-x'" -x
refused "unknown option '--platform=offscreen'" --platform=offscreen  # Qt reads no "=" for -platform
refused "unknown option '--verbose'" -platform offscreen --verbose   # -platform's value is skipped
refused "option '-style' needs a value" -style
refused "unexpected argument '/tmp'" /tmp --help
refused "unexpected argument '-'" -

# Qt's options go on to Qt, which opens the window with them on the platform named, by the
# environment or by -platform: still running when stopped.
while IFS='|' read -r vars args; do
  # shellcheck disable=SC2086
  "${no_display[@]}" $vars timeout 10 "$program" $args >/dev/null 2>"$scratch/err"
  status=$?
  [ "$status" -eq 124 ] || fail "the window with '$vars' '$args' ended with status $status: $(cat "$scratch/err")"
done <<'CASES'
QT_QPA_PLATFORM=offscreen|-style Fusion -reverse
|-platform offscreen -style Fusion
CASES

[ "$failures" -eq 0 ] || exit 1
echo "command line: help, version, Qt's options and refusals as expected"
