#!/usr/bin/env bash
# The Windows zip as a user gets it.
#
#   windows_zip_test.sh BUILD_DIR SOURCE_DIR VERSION OBJDUMP RUNNER...
#
# cpack makes lamspec-VERSION-win64.zip; it holds exactly the programs, the
# documents and the manual pages as text; the programs import Windows' own
# DLLs only; run from the unpacked folder (through RUNNER, Wine on the build
# machine) they give the golden outputs.
set -euo pipefail

build=$1 source=$2 version=$3 objdump=$4
shift 4
runner=("$@")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

name=lamspec-$version-win64
(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >/dev/null) || fail "cpack"
zip=$scratch/out/$name.zip
[ -f "$zip" ] || { echo "FAIL: no $name.zip" >&2; exit 1; }
(cd "$scratch" && cmake -E tar xf "$zip")
folder=$scratch/$name

files=$(cd "$folder" && find . -type f | sort | tr '\n' ' ')
expected="./LICENSE ./README.md ./doc/figure.png ./lamspec.exe ./lamspec.txt ./strshow.exe ./strshow.txt "
[ "$files" = "$expected" ] || fail "files: got '$files', expected '$expected'"

for program in lamspec strshow; do
  # The kernel and the C runtime; lamspec's window and screenshot add the
  # desktop's, GDI and COM.
  own="KERNEL32.dll msvcrt.dll "
  [ "$program" = lamspec ] && own="GDI32.dll KERNEL32.dll USER32.dll msvcrt.dll ole32.dll "
  dlls=$("$objdump" -p "$folder/$program.exe" | sed -n 's/^\s*DLL Name: //p' | LC_ALL=C sort | tr '\n' ' ')
  [ "$dlls" = "$own" ] || fail "$program.exe imports $dlls"
  text=$folder/$program.txt
  grep -q "^NAME"$'\r'"\$" "$text" || fail "$program.txt: no NAME section with CR LF"
  if LC_ALL=C grep -q $'[\b\e\t]' "$text"; then fail "$program.txt: backspaces, escape sequences or tabs"; fi
  # The Windows texts speak of Windows: no Linux viewer, packages, paths,
  # displays, terminals or shell forms.
  if grep -nE 'graph-viewer|Debian|/usr/|DISPLAY|libexec|man lamspec|man strshow|SIGTSTP|env 87' "$text"; then
    fail "$program.txt tells of Linux"
  fi
  help=$("${runner[@]}" "$folder/$program.exe" --help 2>&1) || fail "$program.exe --help exited with $?"
  if grep -nE 'DISPLAY|WAYLAND|(^|[^A-Z_])TERM([^A-Z_]|$)|man lamspec|man strshow|LC_ALL|KITTY' <<<"$help"; then
    fail "$program.exe --help tells of Linux"
  fi
  grep -q "^The manual $program.txt beside $program.exe tells more.\$" <<<"$help" || fail "$program.exe --help: no pointer to $program.txt"
done

work=$(mktemp -d "$scratch/run.XXXXXX")
(cd "$work" && GRAPH_DRIVER=memory "${runner[@]}" "$folder/lamspec.exe" </dev/null >"$scratch/lamspec.out") ||
  fail "lamspec.exe exited with $?"
cmp -s "$scratch/lamspec.out" "$source/lamspec/tests/testdata/console.txt" || fail "lamspec.exe: standard output"
for file in lamspec.dat lamspec.prt model2.dat model3.dat; do
  cmp -s "$work/$file" "$source/lamspec/tests/testdata/$file" || fail "lamspec.exe: $file"
done
(cd "$work" && "${runner[@]}" "$folder/strshow.exe" </dev/null >"$scratch/strshow.out") || fail "strshow.exe exited with $?"
cmp -s "$scratch/strshow.out" "$source/strshow/tests/testdata/report.txt" || fail "strshow.exe: the report"

[ "$failures" -eq 0 ] || exit 1
echo "the zip holds what it should, and its programs give the golden outputs"
