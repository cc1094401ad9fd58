#!/usr/bin/env bash
# The programs as a user gets them: installed into a prefix, or from the
# Debian package.
#
#   packaging_test.sh install BUILD_DIR SOURCE_DIR [sanitized]
#       cmake --install into a temporary prefix: exactly the programs, the
#       graphics viewer, the manual pages and the documents; the installed
#       programs, run from a temporary directory, give the golden outputs
#       (the screenshot through the installed viewer) and hold no path into
#       the source or build tree; each --help text and its manual page list
#       the same environment entries and exit codes.
#   packaging_test.sh package BUILD_DIR SOURCE_DIR VERSION
#       cpack makes lamspec_VERSION_ARCH.deb: its control fields, its files
#       (owner, permissions, compression), the programs extracted from it
#       give the golden outputs, and lintian finds no error.
#
# With PYTHON_MODULE=1 in the environment (a build with the Python module)
# the install holds the module too, and cpack makes
# python3-lamspec_VERSION_ARCH.deb beside lamspec's: its control fields, its
# files, the module extracted from it runs, and lintian finds no error.
set -euo pipefail

mode=$1 build=$2 source=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

expect_equal() {  # expect_equal WHAT ACTUAL EXPECTED
  [ "$2" = "$3" ] || fail "$1: got '$2', expected '$3'"
}

# The programs in BIN_DIR, run from a fresh directory with nothing of the
# caller's environment, against the golden outputs.
expect_golden_runs() {  # expect_golden_runs BIN_DIR
  local bin=$1 work
  work=$(mktemp -d "$scratch/run.XXXXXX")
  (cd "$work" && env -i PATH=/usr/bin:/bin GRAPH_DRIVER=memory GRAPH_SCREENSHOT=screenshot.png "$bin/lamspec" \
    </dev/null >"$scratch/lamspec.out") || fail "$bin/lamspec exited with $?"
  cmp -s "$scratch/lamspec.out" "$source/lamspec/tests/testdata/console.txt" || fail "$bin/lamspec: standard output"
  local name
  # The screenshot comes from the viewer installed with the program.
  for name in lamspec.dat lamspec.prt model2.dat model3.dat screenshot.png; do
    cmp -s "$work/$name" "$source/lamspec/tests/testdata/$name" || fail "$bin/lamspec: $name"
  done
  (cd "$work" && env -i PATH=/usr/bin:/bin "$bin/strshow" </dev/null >"$scratch/strshow.out") ||
    fail "$bin/strshow exited with $?"
  cmp -s "$scratch/strshow.out" "$source/strshow/tests/testdata/report.txt" || fail "$bin/strshow: report"
}

# The tags of a manual page's section (the lines after .TP), one name per
# line: ".BR LC_ALL \", \" LC_CTYPE" gives LC_ALL and LC_CTYPE. The page's
# Windows parts (.if \n[WIN] \{ ... .\}) are left out: this is Linux.
man_tags() {  # man_tags PAGE SECTION
  gzip -dc "$1" | awk -v section="$2" '
    /^\.if \\n\[WIN\] \\\{/ { windows = 1; next }
    windows && /^\.\\\}/ { windows = 0; next }
    windows { next }
    /^\.SH / { sub(/^\.SH +/, ""); gsub(/"/, ""); in_section = ($0 == section); next }
    in_section && tag { sub(/^\.[A-Z]+ +/, ""); gsub(/[",]/, " "); gsub(/\\-/, "-"); print; tag = 0; next }
    in_section && /^\.TP/ { tag = 1 }' | tr -s ' ' '\n' | sed '/^$/d' | sort
}

# The names that the --help text lists under a heading, one per line: the
# lines indented by two blanks up to the next empty or unindented line.
help_tags() {  # help_tags PROGRAM HEADING
  "$1" --help | awk -v heading="$2" '
    $0 == heading { in_section = 1; next }
    in_section && !/^  / { exit }
    in_section && /^  [^ ]/ { line = substr($0, 3); sub(/  +.*/, "", line); gsub(/,/, " ", line); print line }' |
    tr -s ' ' '\n' | sed '/^$/d' | sort
}

check_install() {
  local sanitized=${1:-}
  local prefix=$scratch/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  local module=""
  [ "${PYTHON_MODULE:-}" != 1 ] ||
    module="./lib/python3/dist-packages/lamspec/__init__.py ./lib/python3/dist-packages/lamspec/_lamspec.$(python_suffix) ./lib/python3/dist-packages/lamspec/py.typed "
  local module_doc=""
  [ "${PYTHON_MODULE:-}" != 1 ] || module_doc="./share/doc/python3-lamspec/examples/notebook.py "
  expect_equal "installed files" "$(cd "$prefix" && find . -type f | sort | tr '\n' ' ')" \
    "./bin/lamspec ./bin/strshow $module./libexec/lamspec/graph-viewer ./share/bash-completion/completions/lamspec ./share/doc/lamspec/LICENSE ./share/doc/lamspec/README.md.gz ./share/doc/lamspec/doc/figure.png ./share/doc/lamspec/examples/lines/builtin.lines ./share/doc/lamspec/examples/parallel/replicas.sh ./share/doc/lamspec/examples/slurm/merge.sbatch ./share/doc/lamspec/examples/slurm/replicas.sbatch ./share/doc/lamspec/examples/spectra/mn_fe_cu.py $module_doc./share/man/man1/lamspec.1.gz ./share/man/man1/strshow.1.gz "
  expect_golden_runs "$prefix/bin"
  # Every place that names the maintainer takes the build's one setting.
  local maintainer address
  maintainer=$(sed -n 's/^SUITE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
  address=${maintainer##*<}
  address=${address%%>*}
  [ -n "$address" ] || fail "no SUITE_MAINTAINER in the build"
  for program in lamspec strshow; do
    "$prefix/bin/$program" --help | grep -qxF "Report bugs to <$address>." || fail "$program --help: no <$address>"
    gzip -dc "$prefix/share/man/man1/$program.1.gz" | grep -qF "$address" || fail "$program(1) does not name $address"
  done

  local program
  # Sanitizer builds keep source locations for their reports.
  if [ -z "$sanitized" ]; then
    for program in bin/lamspec bin/strshow libexec/lamspec/graph-viewer; do
      objcopy --strip-debug "$prefix/$program" "$scratch/stripped"
      ! grep -qaF -e "$source" -e "$(cd "$build" && pwd)" "$scratch/stripped" ||
        fail "$program names a path into the source or build tree"
    done
  fi
  for program in lamspec strshow; do
    local page=$prefix/share/man/man1/$program.1.gz
    [ "$(man_tags "$page" ENVIRONMENT)" = "$(help_tags "$prefix/bin/$program" Environment:)" ] ||
      fail "$program: --help and $program(1) list other environment entries"
    [ "$(man_tags "$page" "EXIT STATUS")" = "$(help_tags "$prefix/bin/$program" "Exit status:")" ] ||
      fail "$program: --help and $program(1) list other exit codes"
    local warnings
    warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
    expect_equal "man -l $page" "$warnings" ""
  done
}

check_package() {
  local version=$1 arch
  arch=$(dpkg --print-architecture)
  cpack --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack"; return; }
  local deb=$scratch/cpack/lamspec_${version}_$arch.deb
  [ -f "$deb" ] || { fail "no $(basename "$deb")"; ls "$scratch/cpack"; return; }

  field() { dpkg-deb -f "$deb" "$1"; }
  expect_equal Package "$(field Package)" lamspec
  expect_equal Version "$(field Version)" "$version"
  expect_equal Architecture "$(field Architecture)" "$arch"
  expect_equal Section "$(field Section)" science
  expect_equal Priority "$(field Priority)" optional
  expect_equal Recommends "$(field Recommends)" "libsdl2-2.0-0, libchafa0, libpng16-16, libcairo2"
  [[ "$(field Depends)" =~ ^libc6\ \(\>=\ [0-9.]+\)$ ]] || fail "Depends: $(field Depends)"
  [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
  [ "$(field Description | wc -l)" -gt 2 ] || fail "Description has no long part"

  # Every entry owned by root, directories and programs 0755, the rest 0644.
  dpkg-deb -c "$deb" | awk '
    $2 != "root/root" { print "owner " $2 " of " $6 }
    /^d/ && $1 != "drwxr-xr-x" { print "mode " $1 " of " $6 }
    /^-/ && $6 ~ /^\.\/usr\/(bin|libexec)\// && $1 != "-rwxr-xr-x" { print "mode " $1 " of " $6 }
    /^-/ && $6 !~ /^\.\/usr\/(bin|libexec)\// && $1 != "-rw-r--r--" { print "mode " $1 " of " $6 }' >"$scratch/modes"
  [ ! -s "$scratch/modes" ] || fail "package entries: $(cat "$scratch/modes")"
  local root=$scratch/root
  dpkg-deb -x "$deb" "$root"
  expect_equal "package files" "$(cd "$root" && find . -type f | sort | tr '\n' ' ')" \
    "./usr/bin/lamspec ./usr/bin/strshow ./usr/libexec/lamspec/graph-viewer ./usr/share/bash-completion/completions/lamspec ./usr/share/doc/lamspec/README.md.gz ./usr/share/doc/lamspec/changelog.gz ./usr/share/doc/lamspec/copyright ./usr/share/doc/lamspec/doc/figure.png ./usr/share/doc/lamspec/examples/lines/builtin.lines ./usr/share/doc/lamspec/examples/parallel/replicas.sh ./usr/share/doc/lamspec/examples/slurm/merge.sbatch ./usr/share/doc/lamspec/examples/slurm/replicas.sbatch ./usr/share/doc/lamspec/examples/spectra/mn_fe_cu.py ./usr/share/lintian/overrides/lamspec ./usr/share/man/man1/lamspec.1.gz ./usr/share/man/man1/strshow.1.gz "

  expect_golden_runs "$root/usr/bin"
  expect_equal "lamspec --version" "$("$root/usr/bin/lamspec" --version | head -1)" "lamspec $version"
  local maintainer
  maintainer=$(sed -n 's/^SUITE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
  expect_equal "package maintainer" "$(dpkg-deb -f "$deb" Maintainer)" "$maintainer"
  expect_equal "package homepage" "$(dpkg-deb -f "$deb" Homepage)" \
    "$(sed -n 's/^SUITE_HOMEPAGE:STRING=//p' "$build/CMakeCache.txt")"
  expect_equal "changelog maintainer" \
    "$(gzip -dc "$root/usr/share/doc/lamspec/changelog.gz" | dpkg-parsechangelog -l- -S Maintainer)" "$maintainer"
  expect_equal "changelog version" \
    "$(gzip -dc "$root/usr/share/doc/lamspec/changelog.gz" | dpkg-parsechangelog -l- -S Version)" "$version"
  local zipped
  for zipped in "$root"/usr/share/man/man1/*.gz "$root"/usr/share/doc/lamspec/*.gz; do
    gzip -dc "$zipped" | gzip -9n | cmp -s - "$zipped" || fail "$zipped is not compressed with gzip -9n"
  done
  expect_equal "copyright format" "$(head -1 "$root/usr/share/doc/lamspec/copyright")" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  # Linked statically with the C library, and with a table made from
  # xraylib's data: the package names the glibc and the xraylib it was built
  # with, and its copyright file their licences.
  expect_equal Built-Using "$(field Built-Using)" \
    "$(dpkg-query -W -f='${source:Package} (= ${source:Version})' libc6-dev), $(dpkg-query -W -f='${source:Package} (= ${source:Version})' libxrl-dev)"
  [[ "$(field Homepage)" =~ ^https?:// ]] || fail "Homepage: $(field Homepage)"
  grep -q "^License: LGPL-2.1+" "$root/usr/share/doc/lamspec/copyright" || fail "copyright: no LGPL-2.1+ for the C library"
  grep -q "^License: BSD-3-clause" "$root/usr/share/doc/lamspec/copyright" || fail "copyright: no BSD-3-clause for xraylib's data"
  gzip -dc "$root/usr/share/doc/lamspec/README.md.gz" | grep -q "^## Install" || fail "the installed README is not the users' one"
  if gzip -dc "$root/usr/share/doc/lamspec/README.md.gz" | grep -q "dev.sh bench\|ctest --preset"; then
    fail "the installed README holds the developers' commands"
  fi

  echo "== lintian $(basename "$deb")"
  local rc=0
  lintian --display-info --fail-on error "$deb" || rc=$?
  expect_equal "lintian exit status" "$rc" 0
  [ "${PYTHON_MODULE:-}" != 1 ] || check_python_package "$version" "$arch"
}

# The extension's file name ending for the interpreter of /usr/bin/python3.
python_suffix() {
  /usr/bin/python3 -c 'import importlib.machinery as m; print(m.EXTENSION_SUFFIXES[0][1:])'
}

check_python_package() {
  local version=$1 arch=$2
  local deb=$scratch/cpack/python3-lamspec_${version}_$arch.deb
  [ -f "$deb" ] || { fail "no $(basename "$deb")"; return; }
  field() { dpkg-deb -f "$deb" "$1"; }
  expect_equal "python3-lamspec Package" "$(field Package)" python3-lamspec
  expect_equal "python3-lamspec Section" "$(field Section)" python
  expect_equal "python3-lamspec Source" "$(field Source)" lamspec
  local minor
  minor=$(/usr/bin/python3 -c 'import sys; print(sys.version_info[1])')
  [[ "$(field Depends)" == "python3 (>= 3.$minor~), python3 (<< 3.$((minor + 1))~), python3-numpy, python3-numpy-abi9, libc6 "* ]] ||
    fail "python3-lamspec Depends: $(field Depends)"
  expect_equal "python3-lamspec synopsis" "$(field Description | head -1)" \
    "Python 3 module of lamspec, the X-ray line spectrum modeller"
  expect_equal "python3-lamspec Built-Using" "$(field Built-Using)" \
    "$(dpkg-query -W -f='${source:Package} (= ${source:Version})' libxrl-dev)"
  local root=$scratch/python-root
  dpkg-deb -x "$deb" "$root"
  expect_equal "python3-lamspec files" "$(cd "$root" && find . -type f | sort | tr '\n' ' ')" \
    "./usr/lib/python3/dist-packages/lamspec/__init__.py ./usr/lib/python3/dist-packages/lamspec/_lamspec.$(python_suffix) ./usr/lib/python3/dist-packages/lamspec/py.typed ./usr/share/doc/python3-lamspec/changelog.gz ./usr/share/doc/python3-lamspec/copyright ./usr/share/doc/python3-lamspec/examples/notebook.py "
  expect_equal "the packaged module's run" \
    "$(cd "$scratch" && PYTHONPATH=$root/usr/lib/python3/dist-packages /usr/bin/python3 -c 'import lamspec; print(lamspec.run().fit.evaluations)')" 566
  echo "== lintian $(basename "$deb")"
  local rc=0
  lintian --display-info --fail-on error "$deb" || rc=$?
  expect_equal "lintian exit status" "$rc" 0
}

case "$mode" in
  install) check_install "${4:-}" ;;
  package) check_package "$4" ;;
  *) echo "usage: $0 install|package BUILD_DIR SOURCE_DIR ..." >&2; exit 2 ;;
esac
if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
