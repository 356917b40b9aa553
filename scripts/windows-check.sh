# shellcheck shell=bash
# Sourced by scripts/test, and by the test of its lines (pelorin/win/tests/line_result_test.py).
# windows_check NAME COMMAND...: runs a Windows test run (a unittest module that ends with
# pelorin/win/tests/line_result.py's lines, or a GoogleTest program), writes its output to
# $log_dir/NAME.log, prints "windows-program/TEST: passed|FAILED|skipped" for each test it reports and
# counts them into the caller's passed, failed and skipped; any failure sets status to 1. The output is
# read as text also where it holds a NUL byte, which would make grep take it for a binary file and give
# none of its lines.
windows_check() {  # name command...: one line per test of a unittest or GoogleTest run
  local name="$1"; shift
  local out="$log_dir/$name.log"
  "$@" >"$out" 2>&1
  local rc=$? bad=0 lines=0 line
  while read -r line; do
    lines=$((lines + 1))
    if [[ "$line" =~ ^\[\ +OK\ +\]\ ([^ ]+) || "$line" =~ ^windows\ test\ ([^ ]+):\ passed$ ]]; then
      echo "windows-program/${BASH_REMATCH[1]}: passed"; passed=$((passed + 1))
    elif [[ "$line" =~ ^\[\ +SKIPPED\ +\]\ ([^ ]+) || "$line" =~ ^windows\ test\ ([^ ]+):\ skipped$ ]]; then
      echo "windows-program/${BASH_REMATCH[1]}: skipped"; skipped=$((skipped + 1))
    elif [[ "$line" =~ ^\[\ +FAILED\ +\]\ ([^ ]+) || "$line" =~ ^windows\ test\ ([^ ]+):\ FAILED$ ]]; then
      echo "windows-program/${BASH_REMATCH[1]}: FAILED"; failed=$((failed + 1)); bad=1
    fi
  done < <(grep -aE '^\[ +(OK|SKIPPED|FAILED) +\] [^ ]+\.[^ ]+ \(|^windows test [^ ]+: (passed|FAILED|skipped)$' "$out")
  # A run that failed without a line that says so (it ended before its lines, or its failure lies
  # outside every test) is one failure more, so that the count never shows none; so is a run that
  # said of no test how it went, whatever its exit code: its tests are gone or never ran.
  if ((rc != 0 || bad || lines == 0)); then
    status=1
    if ((!bad)); then
      local why="exit code $rc"
      ((lines)) || why="no line of a test, $why"
      echo "windows-program/$name: FAILED ($why)"; failed=$((failed + 1))
    fi
    echo "--- $name output (build/test-logs/$name.log) ---"
    tail -n 60 "$out"
  fi
}
