#!/usr/bin/env bash
# Set-up, build and test of Vorant on Debian 12.
#   ./build.sh test   install what is missing, build, run every test
#                     (then again under AddressSanitizer and UBSan)
#   ./build.sh run    install what is missing, build, start the editor
#   ./build.sh build  install what is missing and build only
#   ./build.sh tsan   build the view and command tests and the editor under
#                     ThreadSanitizer into build-tsan/ and run the tests (not
#                     part of "test"): the drawing threads against the main
#                     thread and commands; build-tsan/bin/Vorant6 is the
#                     checked editor
# VORANT_JOBS sets the number of compile and test jobs (default: every core,
# and one more test job: tests spend part of their time waiting on peers,
# child programs and timers).
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(
  build-essential g++ clang lld cmake ninja-build ccache pkg-config locales
  qt6-base-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev
  libpolyclipping-dev liblua5.4-dev zlib1g-dev libglu1-mesa-dev
  libfreetype-dev libfontconfig-dev python3-dev
  lua5.4
  octave liboctave-dev
  fonts-liberation2 fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth klayout python3-pil ghostscript poppler-utils xdotool imagemagick
  python3-ezdxf
  xclip dbus-daemon libglib2.0-bin
  desktop-file-utils shared-mime-info
  gerbv admesh
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    # A font unpacked in the same run as fontconfig can miss the cache that
    # fontconfig's trigger made; the font tests look fonts up by family.
    as_root fc-cache -f >/dev/null 2>&1 || true
  fi
  # The number tests run once more under a German locale.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    as_root sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
  fi
}

export CCACHE_BASEDIR="$ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/vorant-ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# The precompiled headers are made during the build, just before the units
# that include them, and carry the definitions they were made with.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
# On a miss ccache would run the preprocessor once more before compiling, a
# tenth or more of each unit's time in a cold build; the compiler's own list
# of headers (-MD, which every unit is built with) keys the entry instead.
# CCACHE_NODEPEND=1 turns it off.
if [ -z "${CCACHE_DEPEND:-}${CCACHE_NODEPEND:-}" ]; then export CCACHE_DEPEND=1; fi
JOBS=${VORANT_JOBS:-$(nproc)}
TEST_JOBS=${VORANT_JOBS:-$(($(nproc) + 1))}
# Both trees compile with clang where it is installed (it is in the list
# above): on two cores a cold build takes it less than half the time gcc
# needs, most of all for the test programs, which are compiled without
# optimisation. gcc builds the same sources when clang is missing.
COMPILER=()
if command -v clang >/dev/null && command -v clang++ >/dev/null; then
  COMPILER=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
# The shared precompiled headers save about a quarter of the compile time.
# clang reads of them only what a unit uses; gcc maps all of its 200 MB
# header into every unit, and with more than four compilers at once the
# units wait on the system for it: a gcc build of eight takes twice as long
# with them as without.
if [ ${#COMPILER[@]} -gt 0 ] || [ "$JOBS" -le 4 ]; then PCH=ON; else PCH=OFF; fi

# TARGETS, when set, names the only targets to build.
configure_and_build() {
  local dir=$1; shift
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DVORANT_PCH="$PCH" "${COMPILER[@]}" "$@" >/dev/null
  # The compilers ask malloc for large pages where the system hands them out
  # on request: a fifth less processor time per unit under clang.
  # shellcheck disable=SC2086
  GLIBC_TUNABLES="${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1" \
    cmake --build "$ROOT/$dir" -j "$JOBS" ${TARGETS:+--target $TARGETS}
}

run_tests() {
  local dir=$1; shift
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$ROOT/$dir" -j "$TEST_JOBS" --output-on-failure "$@"
}

# The test programs of the ThreadSanitizer run: those that draw frames on the
# drawing threads while the main thread composes, edits and runs commands.
TSAN_TESTS=(
  test_view test_view_input test_view_mask test_draw_allocations test_panels test_ruler
  test_background_dialog test_modes test_shape_modes test_command_frames test_view_actions
  test_edit_actions test_view_after_edits test_view_input_window test_script_run
  test_planted_races
)

cmd=${1:-test}
case "$cmd" in
  build)
    install_packages
    configure_and_build build
    ;;
  test)
    install_packages
    configure_and_build build
    run_tests build
    echo "== sanitizer run (AddressSanitizer + UndefinedBehaviorSanitizer)"
    # The libraries at -O1, as the sanitizers' makers advise: the checked
    # suite takes about two thirds of the time it takes at -O0 and keeps its
    # line numbers.
    configure_and_build build-asan -DVORANT_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
      "-DCMAKE_C_FLAGS_DEBUG=-g -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1"
    # The sanitizer clears the shadow of a large block it gives back to the
    # system by mapping it anew where the shadow is over 64 kB: each such
    # unmap stops every thread of the program to drop its address cache,
    # and the next use faults the pages in again. Cleared in place (up to
    # 1 GB) it checks the same, and the writer tests, whose pictures and
    # files are such blocks, took a sixth less processor time.
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:clear_shadow_mmap_threshold=1073741824" \
    LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      run_tests build-asan
    ;;
  tsan)
    install_packages
    if [ ${#COMPILER[@]} -eq 0 ]; then
      echo "ThreadSanitizer builds need clang." >&2
      exit 1
    fi
    # The command and input tests run scripts through the interpreter programs.
    TARGETS="${TSAN_TESTS[*]} VorLua VorPython Vorant6" configure_and_build build-tsan -DVORANT_TSAN=ON \
      -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-g -O1" "-DCMAKE_CXX_FLAGS_DEBUG=-g -O1"
    # Qt is not built with the sanitizer: what it does with its own memory
    # behind its own locks is suppressed (tests/tsan.supp), nothing of ours;
    # test_planted_races checks that races made on purpose are still reported.
    # Each checked process writes its reports to a file of its own: a
    # program a test starts (a script host the editor runs) fails the
    # run too, though no test reads its exit code. test_planted_races gives
    # its planted programs options of their own and reads their reports.
    # Options of the caller's TSAN_OPTIONS come last and win, e.g.
    # print_suppressions=1 for the count of each suppression a program used.
    reports="$ROOT/build-tsan/tsan-reports"
    rm -rf "$reports"
    mkdir -p "$reports"
    status=0
    TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp:second_deadlock_stack=1:print_suppressions=0:log_path=$reports/report${TSAN_OPTIONS:+:$TSAN_OPTIONS}" \
      run_tests build-tsan -R "^($(IFS='|'; echo "${TSAN_TESTS[*]}"))\$" || status=$?
    if [ -n "$(ls -A "$reports")" ]; then
      cat "$reports"/*
      echo "ThreadSanitizer reports of the processes above: $reports" >&2
      [ "$status" -ne 0 ] || status=1
    fi
    exit "$status"
    ;;
  run)
    install_packages
    configure_and_build build
    if [ -x build/bin/Vorant6 ]; then
      exec build/bin/Vorant6 "$ROOT/examples/demo.cif"
    else
      echo "The editor program Vorant6 is not built yet; the libraries, tools and tests are."
      exit 0
    fi
    ;;
  *)
    echo "usage: ./build.sh test|run|build|tsan" >&2
    exit 2
    ;;
esac
