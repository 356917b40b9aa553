# Shared by scripts/run and scripts/test.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

# The program's version, as the top CMakeLists.txt gives it (three numbers).
project_version() {
  sed -nE 's/^project\(Pelorin VERSION ([0-9.]+) .*/\1/p' "$root/CMakeLists.txt"
}

# Installs the packages of scripts/packages.txt that are missing; says nothing when all are there.
ensure_packages() {
  local missing=()
  while read -r p; do
    [[ -z "$p" || "$p" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done < "$root/scripts/packages.txt"
  ((${#missing[@]} == 0)) && return 0
  echo "installing ${#missing[@]} packages: ${missing[*]}"
  local sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Builds go through ccache when it is installed, all into one cache outside the checkout (the Windows
# build in its chroot too), so that building a tree again after a build of the same sources is quick.
compiler_cache() {
  command -v ccache >/dev/null || return 0
  local dir="${PELORIN_CCACHE_DIR:-/var/cache/pelorin/ccache}"
  mkdir -p "$dir" 2>/dev/null && [[ -w "$dir" ]] && export CCACHE_DIR="$dir"
  # Depend mode hashes the compiler's own dependency list instead of running the preprocessor a
  # second time, which a build with an empty cache would pay for on every file.
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DEPEND=true \
    CCACHE_SLOPPINESS=time_macros,include_file_mtime,include_file_ctime
}

# Starts a virtual display and exports DISPLAY; the display ends with this shell. It does not reset
# when its last client leaves (-noreset): a reset between two tests refuses or silently closes the
# connection that the next one makes meanwhile. A busy machine may take seconds to start it; a display
# that never tells its number is said so, and the caller stops.
start_xvfb() {
  local fd_file number
  fd_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset +extension RANDR 3>"$fd_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  for _ in $(seq 600); do
    [[ -s "$fd_file" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  number="$(head -n1 "$fd_file")"
  rm -f "$fd_file"
  if [[ -z "$number" ]]; then
    echo "the virtual display (Xvfb) did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
}

# How many tests run at once: as many as the cores that the machine leaves idle now, at least two, so
# that a machine busy with other work runs fewer tests side by side. Measured over half a second from
# the processors' own counts: the load average stays high for minutes after a build has ended, and
# ctest's own --test-load starts no test at all while the load stays above its threshold.
test_jobs() {
  local before after
  read -ra before < <(grep '^cpu ' /proc/stat 2>/dev/null)
  sleep 0.5
  read -ra after < <(grep '^cpu ' /proc/stat 2>/dev/null)
  ((${#before[@]} > 5 && ${#after[@]} > 5)) || { echo "$jobs"; return; }
  local total=0 idle i
  for ((i = 1; i < ${#after[@]}; ++i)); do total=$((total + after[i] - before[i])); done
  idle=$((after[4] - before[4] + after[5] - before[5]))  # idle and waiting for input or output
  local free=$((total > 0 ? (jobs * idle + total / 2) / total : jobs))
  ((free < 2)) && free=2
  ((free > jobs)) && free=$jobs
  echo "$free"
}

configure_and_build() {  # preset [extra cmake args...]
  local preset="$1"; shift
  cmake --preset "$preset" "$@" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
}

# Runs one libFuzzer program for a number of seconds on a copy of its seed corpus (fuzz/corpus/<name>
# without the fuzz_ prefix). Findings (crash-, leak-, timeout-, oom- files) go to the given folder;
# the program's output goes to the log. Returns the fuzzer's exit code (0: nothing found).
run_fuzzer() {  # program seconds log findings-dir
  local program="$1" seconds="$2" log="$3" findings="$4"
  local name corpus work rc
  name="$(basename "$program")"
  corpus="$root/fuzz/corpus/${name#fuzz_}"
  work="$(mktemp -d)"
  [[ -d "$corpus" ]] && cp -r "$corpus/." "$work/"
  mkdir -p "$findings"
  "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" >"$log" 2>&1
  rc=$?
  rm -rf "$work"
  return $rc
}

# The libFuzzer programs of a fuzz build.
fuzz_programs() {
  local f
  for f in "$root"/build/fuzz/fuzz/fuzz_*; do
    [[ -x "$f" && ! -d "$f" ]] && echo "$f"
  done
}
