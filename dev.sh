#!/usr/bin/env bash
# Set-up, build and run commands for a fresh Debian 12 machine.
#
#   ./dev.sh run     install what is missing, build the programs (all that
#                    installing them takes), run lamspec in the current
#                    directory (its four result files land there)
#   ./dev.sh test    install what is missing, build everything and run the
#                    whole test suite: the optimised build with warnings as
#                    errors (the Python module too, installed into a prefix
#                    of the build's own and tested there), again under
#                    AddressSanitizer and UndefinedBehaviorSanitizer (the
#                    programs only), the programs alone without
#                    the test and benchmark libraries, a short fuzzing run,
#                    then the Windows programs cross-built with mingw-w64
#                    and tested under Wine
#   ./dev.sh bench   build and run the benchmarks, then bench/figures.sh:
#                    every speed figure the READMEs quote, as one table
#   ./dev.sh strshow build and run strshow
#   ./dev.sh format  lay out every C++ file with clang-format (the test
#                    command checks that none differs)
#
# Packages are installed with apt-get (through sudo when not run as root).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
caller_dir=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

build_packages=(cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev libgsl-dev libpng-dev zlib1g-dev
                libsdl2-dev libchafa0 libchafa-dev libglib2.0-dev console-setup-linux libcairo2-dev libxrl-dev
                python3-dev pybind11-dev python3-numpy)
test_packages=(clang clang-format libgmp-dev libclang-rt-14-dev xvfb xauth x11-apps libx11-dev tmux dpkg-dev lintian groff man-db jq
               chromium librsvg2-bin poppler-utils libxml2-utils fonts-dejavu-core libcairo2 w3c-sgml-lib
               parallel slurmctld slurmd slurm-client munge strace)
windows_packages=(g++-mingw-w64-x86-64-posix googletest wine wine64)
bench_packages=(hyperfine linux-perf valgrind xvfb xauth libx11-dev util-linux bsdutils time python3-numpy python3-scipy
                python3-xraylib)

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The C++ files of the tree: tracked ones in a checkout, every one otherwise.
cpp_files() {
  cd "$here"
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h'
  else
    find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0
  fi
}

build() {  # build <preset> [targets...]
  local preset=$1
  shift
  cd "$here"
  cmake --preset "$preset" >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build --preset "$preset" -j "$jobs" --target "$@"
  else
    cmake --build --preset "$preset" -j "$jobs"
  fi
}

case "${1:-}" in
  run)
    install_missing "${build_packages[@]}"
    build release programs
    cd "$caller_dir"
    exec "$here/build/release/lamspec/lamspec"
    ;;
  strshow)
    install_missing "${build_packages[@]}"
    build release strshow
    cd "$caller_dir"
    exec "$here/build/release/strshow/strshow"
    ;;
  format)
    install_missing clang-format
    cpp_files | xargs -0 clang-format -i
    ;;
  test)
    install_missing "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}"
    cd "$here"
    echo "== the layout of every C++ file (clang-format, .clang-format; ./dev.sh format lays them out)"
    cpp_files | xargs -0 clang-format --dry-run --Werror
    echo "== optimised build, warnings as errors"
    build ci
    ctest --preset ci -j "$jobs"
    echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
    build sanitize
    ctest --preset sanitize -j "$jobs"
    echo "== the programs alone, as a packager builds them: no GoogleTest, no Google Benchmark"
    # The target `programs` (what `./dev.sh run` builds) is all that
    # installing and packaging take.
    build programs
    rm -rf build/programs/prefix
    cmake --install build/programs --prefix build/programs/prefix >/dev/null
    (cd build/programs && cpack -G DEB >/dev/null)
    build/programs/prefix/bin/lamspec --version >/dev/null
    PYTHONPATH=build/programs/prefix/lib/python3/dist-packages /usr/bin/python3 -c 'import lamspec; lamspec.run()'
    # The sanitizer build and the Windows build leave the Python module out.
    echo "== fuzzing the string library, the points-file reader and the line-table reader"
    build fuzz
    ctest --test-dir build/fuzz
    mkdir -p build/fuzz/corpus build/fuzz/datafile_corpus build/fuzz/line_table_corpus
    build/fuzz/tekstr/fuzz/tekstr_fuzz -max_total_time=60 -max_len=1024 build/fuzz/corpus tekstr/fuzz/corpus
    build/fuzz/datafile/fuzz/datafile_fuzz -max_total_time=30 -max_len=20000 build/fuzz/datafile_corpus \
      datafile/fuzz/corpus
    build/fuzz/datafile/fuzz/line_table_fuzz -max_total_time=20 -max_len=20000 build/fuzz/line_table_corpus \
      datafile/fuzz/line_table_corpus
    echo "== Windows programs: cross-built with mingw-w64, tested under Wine"
    build windows
    ctest --preset windows -j "$jobs"
    echo "== all tests passed"
    ;;
  bench)
    install_missing "${build_packages[@]}" "${bench_packages[@]}"
    build release
    cd "$here"
    echo "(Google Benchmark's \"Library was built as DEBUG\" line is about Debian's build of that library,"
    echo " not about the code it times: bench/README.md)"
    for b in build/release/bench/*_bench; do "$b"; done
    # Every figure the READMEs quote, in one run: the table bench/README.md
    # shows.
    bench/figures.sh build/release
    # The fit of a spectrum of one's own against its size and the NumPy peer.
    bench/spectrum_fit.sh build/release
    ;;
  *)
    # The comment block at the top of this file, without its code.
    sed -n '2,/^[^#]/p' "$0" | sed '/^[^#]/d; s/^# \{0,1\}//'
    exit 2
    ;;
esac
