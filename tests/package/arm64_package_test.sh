#!/usr/bin/env bash
# The arm64 Debian package as this machine can check it: its name and control fields, exactly the files
# the machine's own package holds, an arm64 program that is stripped and whose every library comes from
# an arm64 package its Depends names (read by dpkg-shlibdeps for arm64), lintian without errors or
# warnings, and its program run unpacked, under qemu-user, headless through tools/headless_run.sh (the
# path ./run.sh takes) to its exit code 0. On an arm64 machine the program runs as it is.
#
# Usage: tests/package/arm64_package_test.sh [PROGRAM PACKAGE]
#   the two lines tools/build_arm64.sh prints; without them it is run here
# The window's text is read and keys are typed by this machine's window probe: ZANTREL_WINDOW_PROBE,
# else build/test's (the build ./test.sh makes). Every run under qemu is ended with SIGKILL at the
# latest after ZANTREL_ARM64_RUN_LIMIT seconds (default 600): a hung qemu ignores gentler signals.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 0 ] || [ $# -eq 2 ] || { echo "usage: $0 [PROGRAM PACKAGE]" >&2; exit 2; }
if [ $# -eq 0 ]; then
    mapfile -t paths < <(bash "$repo/tools/build_arm64.sh")
    [ ${#paths[@]} -eq 2 ] || { echo "FAIL: tools/build_arm64.sh printed ${#paths[@]} lines, not 2" >&2; exit 1; }
else
    paths=("$@")
fi
package=${paths[1]}
probe=${ZANTREL_WINDOW_PROBE:-$repo/build/test/tools/window_probe}
[ -x "$probe" ] || { echo "FAIL: no window probe at $probe (build build/test, or set ZANTREL_WINDOW_PROBE)" >&2; exit 1; }
version=$(sed -n 's/^project(zantrel VERSION \([0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt")

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# Says a group of checks passed, when none of them failed.
failures_before=0
pass() {
    [ $failures -eq $failures_before ] && echo "ok: $*" >&2
    failures_before=$failures
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zantrel-arm64-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
dpkg -x "$package" "$root" || { echo "FAIL: dpkg -x $package failed" >&2; exit 1; }
program=$root/usr/bin/zantrel

# Name and control file.
[ "$(basename "$package")" == "zantrel_${version}_arm64.deb" ] || fail "file name $(basename "$package")"
for field in Package Version Architecture Maintainer Section Description Depends; do
    [ -n "$(dpkg-deb -f "$package" "$field")" ] || fail "the control file has no $field"
done
[ "$(dpkg-deb -f "$package" Architecture)" == arm64 ] || fail "architecture $(dpkg-deb -f "$package" Architecture)"
[ "$(dpkg-deb -f "$package" Version)" == "$version" ] || fail "version $(dpkg-deb -f "$package" Version)"
pass "control file"

# Exactly the program and its desktop files, as in the machine's own package.
expected=$(
    printf '%s\n' ./usr/bin/zantrel ./usr/share/applications/zantrel.desktop \
        ./usr/share/doc/zantrel/NOTICE ./usr/share/doc/zantrel/README.md \
        ./usr/share/doc/zantrel/changelog.gz ./usr/share/doc/zantrel/copyright \
        ./usr/share/icons/hicolor/scalable/apps/zantrel.svg ./usr/share/man/man1/zantrel.1.gz
    for size in 16 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/zantrel.png"; done
)
actual=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }')
diff <(sort <<<"$expected") <(sort <<<"$actual") >&2 || fail "the package holds other files than expected"
pass "contents"

# The program: arm64, stripped, started by the arm64 loader, and every library it names is an arm64
# package's that Depends lists.
description=$(file -b "$program")
[[ "$description" == *"ARM aarch64"* ]] || fail "not an arm64 program: $description"
[[ "$description" == *", stripped"* ]] || fail "the program is not stripped: $description"
interpreter=$(readelf -l "$program" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
[ "$interpreter" == /lib/ld-linux-aarch64.so.1 ] || fail "loader $interpreter"
depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends" >&2
sonames=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$sonames" ] || fail "the program names no library"
for soname in $sonames; do
    owner=
    for folder in /lib/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu; do
        [ -e "$folder/$soname" ] || continue
        owner=$(dpkg -S "$folder/$soname" 2>/dev/null | sed -n 's/^\([^:]*\):arm64: .*/\1/p' | head -n1)
        [ -n "$owner" ] && break
    done
    [ -n "$owner" ] || { fail "no arm64 package owns $soname"; continue; }
    tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | grep -qxF "$owner" ||
        fail "$soname comes from $owner, which Depends lacks"
done
pass "the program and its libraries"

report=$(lintian --fail-on error,warning --display-info "$package" 2>&1) || fail "lintian reports errors or warnings"
printf '%s\n' "$report" >&2
pass "lintian"

# The unpacked program, run as ./run.sh runs it: headless_run.sh starts BUILD_DIR/zantrel, here a
# script that hands the packed program to qemu (the same process, so that the run waits for it).
folder=$work/run
mkdir -p "$folder/tools"
ln -s "$probe" "$folder/tools/window_probe"
if [ "$(dpkg --print-architecture)" == arm64 ]; then
    ln -s "$program" "$folder/zantrel"
else
    printf '#!/bin/sh\nexec qemu-aarch64-static "%s" "$@"\n' "$program" >"$folder/zantrel"
    chmod +x "$folder/zantrel"
fi
# timeout leads a process group of its own, and its SIGKILL goes to the whole group: the program too.
run_out=$(env -u DISPLAY timeout -s KILL "${ZANTREL_ARM64_RUN_LIMIT:-600}" "$repo/tools/headless_run.sh" "$folder" \
    </dev/null 2>"$work/run.err")
run_code=$?
mapfile -t lines <<<"$run_out"
if [ ${#lines[@]} -ne 5 ]; then
    fail "expected 5 lines of screen text, got:"$'\n'"$run_out"
else
    [ "${lines[0]}" == "Zantrel [Classic][Windows]" ] || fail "banner line: ${lines[0]}"
    [ "${lines[1]}" == "Written by the Zantrel developers" ] || fail "credit line: ${lines[1]}"
    [ "${lines[2]}" == "Copyright 2026 the Zantrel developers. All rights reserved." ] || fail "rights line: ${lines[2]}"
    [ -z "${lines[3]}" ] || fail "line 4 should be empty: ${lines[3]}"
    [[ "${lines[4]}" =~ ^Result:\ \ [0-9]*\.?[0-9]+$ ]] || fail "result line: ${lines[4]}"
fi
[ $run_code -eq 0 ] || fail "exit code $run_code; stderr: $(cat "$work/run.err")"
echo "${lines[4]:-no result}" >&2
pass "the unpacked program runs headless"

[ $failures -eq 0 ] || { echo "$failures of the arm64 package's checks failed" >&2; exit 1; }
echo "the arm64 package passes" >&2
