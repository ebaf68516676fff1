#!/usr/bin/env bash
# Runs the program with its options in a terminal without a display: --help and --version answer on
# standard output with status 0, and an argument it does not take is refused on standard error with
# status 2, all before the toolkit looks for a display.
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

# Without options the window needs a display, and there is none here: so the answers below do not
# come from a toolkit that happened to start.
status="$("${no_display[@]}" "$program" >/dev/null 2>&1; echo $?)"
[ "$status" -ne 0 ] || fail "the window opened without a display: the checks below would prove nothing"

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

# Qt's options go on to Qt, which opens the window with them: still running when stopped.
QT_QPA_PLATFORM=offscreen timeout 10 "$program" -style Fusion -reverse >/dev/null 2>"$scratch/err"
status=$?
[ "$status" -eq 124 ] || fail "the window with Qt's options ended with status $status: $(cat "$scratch/err")"

[ "$failures" -eq 0 ] || exit 1
echo "command line: help, version, Qt's options and refusals as expected"
