#!/usr/bin/env bash
# The Debian package as a user meets it: built by tools/build_package.sh from the test build, checked by
# lintian, its menu entry by desktop-file-validate and against the real window, its manual page by mandoc
# and groff, its program run headless through tools/headless_run.sh (the path ./run.sh takes) from a
# throw-away root, and, as root, installed, run and removed by apt.
# Usage: package_test.sh CASE SOURCE_DIR BUILD_DIR WORK_DIR VERSION   (one CTest test per CASE)
set -uo pipefail
case=$1 source=$2 build=$3 work=$4 version=$5
deb_folder=$work/deb
mkdir -p "$work"

# Steps run when the case ends, however it ends, in the order they were added.
cleanup_steps=()
at_exit() {
    cleanup_steps+=("$1")
    trap 'for step in "${cleanup_steps[@]}"; do eval "$step"; done' EXIT
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The one package the build case made; callers stop when there is none: package=$(the_package) || exit 1
the_package() {
    local packages=("$deb_folder"/zantrel_*.deb)
    [ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || fail "expected one package in $deb_folder: ${packages[*]}"
    printf '%s\n' "${packages[0]}"
}

# Unpacks the package into a fresh folder under WORK_DIR, removed when the case ends; sets $root.
unpack() {
    local package
    package=$(the_package) || exit 1
    root=$(mktemp -d "$work/root.XXXXXX")
    at_exit 'rm -rf "$root"'
    dpkg -x "$package" "$root" || fail "dpkg -x failed"
}

# The lines the program's screen shows at the result, as ./run.sh prints them ($1: the run's stdout).
expect_result_screen() {
    local lines
    mapfile -t lines <<<"$1"
    [ ${#lines[@]} -eq 5 ] || fail "expected 5 lines of screen text, got:"$'\n'"$1"
    [ "${lines[0]}" == "Zantrel [Classic][Windows]" ] || fail "banner line: ${lines[0]}"
    [ "${lines[1]}" == "Written by the Zantrel developers" ] || fail "credit line: ${lines[1]}"
    [ "${lines[2]}" == "Copyright 2026 the Zantrel developers. All rights reserved." ] || fail "rights line: ${lines[2]}"
    [ -z "${lines[3]}" ] || fail "line 4 should be empty: ${lines[3]}"
    # The seconds as the runtime prints a positive number: a space, then digits with a point.
    [[ "${lines[4]}" =~ ^Result:\ \ [0-9]*\.?[0-9]+$ ]] || fail "result line: ${lines[4]}"
    [[ "${lines[4]}" =~ [1-9] ]] || fail "the result is zero: ${lines[4]}"
}

# Runs PROGRAM headless as ./run.sh does: a folder holding it and the build's window probe goes to
# tools/headless_run.sh, which prints the screen's text, answers the key waits and passes on the exit code.
run_headless() {
    local program=$1 folder
    folder=$(mktemp -d "$work/run.XXXXXX")
    ln -s "$program" "$folder/zantrel"
    mkdir "$folder/tools"
    ln -s "$build/tools/window_probe" "$folder/tools/window_probe"
    run_out=$(env -u DISPLAY timeout 120 "$source/tools/headless_run.sh" "$folder" </dev/null 2>"$folder.err")
    run_code=$?
    run_err=$(cat "$folder.err")
    rm -rf "$folder" "$folder.err"
}

case_builds() {
    rm -rf "$deb_folder"
    local package
    package=$(cd "$source" && tools/build_package.sh "$build" "$deb_folder") || fail "tools/build_package.sh failed"
    [ "$package" == "$(the_package)" ] || fail "the script printed $package"
    local arch
    arch=$(dpkg --print-architecture)
    [ "$(basename "$package")" == "zantrel_${version}_${arch}.deb" ] || fail "file name $(basename "$package")"
    for field in Package Version Architecture Maintainer Section Description Depends; do
        [ -n "$(dpkg-deb -f "$package" "$field")" ] || fail "the control file has no $field"
    done
    [ "$(dpkg-deb -f "$package" Version)" == "$version" ] || fail "version $(dpkg-deb -f "$package" Version)"

    # Exactly the program and its desktop files: no test, benchmark or tool.
    local expected actual
    expected=$(
        printf '%s\n' ./usr/bin/zantrel ./usr/share/applications/zantrel.desktop \
            ./usr/share/doc/zantrel/NOTICE ./usr/share/doc/zantrel/README.md \
            ./usr/share/doc/zantrel/changelog.gz ./usr/share/doc/zantrel/copyright \
            ./usr/share/icons/hicolor/scalable/apps/zantrel.svg ./usr/share/man/man1/zantrel.1.gz
        for size in 16 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/zantrel.png"; done
    )
    actual=$(dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }')
    diff <(sort <<<"$expected") <(sort <<<"$actual") >&2 || fail "the package holds other files than expected"

    unpack
    file "$root/usr/bin/zantrel" | grep -q ', stripped' || fail "the program is not stripped: $(file "$root/usr/bin/zantrel")"
    # Every library the program links comes from a package the control file depends on.
    local depends soname library paths=() line owner
    local -A sonames owners
    depends=$(dpkg-deb -f "$package" Depends)
    echo "Depends: $depends"
    # The loader's cache lists every architecture's libraries; the program's are this machine's.
    local cache_abi
    case $(uname -m) in
    aarch64) cache_abi="AArch64" ;;
    *) cache_abi="x86-64" ;;
    esac
    for soname in $(readelf -d "$root/usr/bin/zantrel" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
        library=$(ldconfig -p | awk -v name="$soname" -v abi="$cache_abi" '$1 == name && index($0, abi) { print $NF; exit }')
        [ -n "$library" ] || fail "no $soname on this machine"
        # With /lib a link to /usr/lib, dpkg may know the file by either name.
        library=${library#/usr}
        sonames[$library]=$soname
        paths+=("$library" "/usr$library")
    done
    [ ${#paths[@]} -gt 0 ] || fail "the program names no library"
    # One query for all of them: each takes dpkg a read of its whole database.
    while IFS= read -r line; do
        owner=${line%%: *}
        owners[${line#*: }]=${owner%%:*}
    done < <(dpkg -S "${paths[@]}" 2>/dev/null)
    for library in "${!sonames[@]}"; do
        owner=${owners[$library]:-${owners[/usr$library]:-}}
        [ -n "$owner" ] || fail "no package owns $library"
        tr ',|' '\n\n' <<<"$depends" | sed 's/(.*)//; s/ //g' | grep -qxF "$owner" ||
            fail "${sonames[$library]} comes from $owner, which Depends lacks"
    done
    # The manual page and the change log speak of the version packed.
    zcat "$root/usr/share/man/man1/zantrel.1.gz" | grep -q "^\.TH ZANTREL 1 .*\"zantrel $version\"" ||
        fail "the manual page's header names another version"
    zcat "$root/usr/share/doc/zantrel/changelog.gz" | head -n1 | grep -q "^zantrel ($version) " ||
        fail "the change log's first entry is not $version"
}

case_lintian() {
    local package report
    package=$(the_package) || exit 1
    report=$(lintian --fail-on error,warning --display-info "$package" 2>&1)
    local code=$?
    printf '%s\n' "$report"
    [ $code -eq 0 ] || fail "lintian reports errors or warnings"
}

case_desktop_entry() {
    unpack
    local entry=$root/usr/share/applications/zantrel.desktop report
    report=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $report"
    [ -z "$report" ] || fail "desktop-file-validate has remarks: $report"
    value() { sed -n "s/^$1=//p" "$entry"; }
    [ -x "$root/usr/bin/$(value Exec | cut -d' ' -f1)" ] || fail "Exec names no program in the package"
    local icon size
    icon=$(value Icon)
    for size in 16 32 48 64 128 256; do
        local png=$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png
        file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file "$png")"
    done
    file "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" | grep -q SVG || fail "no scalable icon"

    # The real window's class is the one the entry names, so that a desktop ties the window to the entry.
    unset DISPLAY
    source "$source/tools/virtual_display.sh"
    at_exit 'kill "$zantrel_xvfb_pid" 2>/dev/null; wait "$zantrel_xvfb_pid" 2>/dev/null'
    "$root/usr/bin/zantrel" &
    local pid=$! window class
    window=$("$build/tools/window_probe" find Zantrel 30000 | cut -d' ' -f1)
    [ -n "$window" ] || { kill $pid; fail "no window titled Zantrel"; }
    class=$(xprop -id "$window" WM_CLASS)
    "$build/tools/window_probe" close Zantrel >/dev/null
    wait $pid
    local code=$?
    [ "$class" == "WM_CLASS(STRING) = \"zantrel\", \"$(value StartupWMClass)\"" ] ||
        fail "the window's class is $class, the entry names $(value StartupWMClass)"
    [ $code -eq 0 ] || fail "closing the window gave exit code $code"
}

case_manual_page() {
    unpack
    local page=$root/usr/share/man/man1/zantrel.1.gz report
    report=$(zcat "$page" | mandoc -T lint -W all 2>&1) || fail "mandoc: $report"
    [ -z "$report" ] || fail "mandoc has remarks: $report"
    # groff's warnings, the way lintian asks man for them.
    report=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$report" ] || fail "groff warns: $report"
    local section text
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
    for section in NAME SYNOPSIS DESCRIPTION KEYS "EXIT STATUS" ENVIRONMENT "READING THE RESULT"; do
        grep -q "^$section\$" <<<"$text" || fail "the manual page has no $section section"
    done
}

case_unpacked_program_runs_headless() {
    unpack
    run_headless "$root/usr/bin/zantrel"
    expect_result_screen "$run_out"
    [ $run_code -eq 0 ] || fail "exit code $run_code; stderr: $run_err"
}

# What apt would install with the package on a machine that has nothing yet: every dependency comes
# from the archive, and with them an OpenGL implementation that needs no graphics card (Mesa's).
case_resolves_from_the_archive() {
    apt-cache show libglut3.12 >/dev/null 2>&1 || { echo "apt has no package lists here: nothing to resolve from"; exit 77; }
    local plan package
    package=$(the_package) || exit 1
    status=$(mktemp "$work/status.XXXXXX")
    at_exit 'rm -f "$status"'
    # An empty status stands for the empty machine; no caches or locks are written, so nothing else sees it.
    plan=$(apt-get -o Dir::State::status="$status" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= \
        -o Debug::NoLocking=1 install --simulate -q "$package" 2>&1) || fail "apt cannot resolve: $plan"
    local installed_packages
    installed_packages=$(awk '$1 == "Inst" { print $2 }' <<<"$plan")
    echo "apt would install:" $installed_packages
    for package in zantrel libglut3.12 libglew2.2 libgl1-mesa-dri; do
        grep -qxF "$package" <<<"$installed_packages" || fail "apt would not install $package"
    done
}

# Installed by apt as a user would, run from /usr/bin, removed: nothing of it may remain. Only as root;
# one run at a time on a machine (a lock), and the package never stays installed after a failure.
case_apt_installs_runs_and_removes() {
    [ "$(id -u)" -eq 0 ] || { echo "not root: the apt installation is not tried"; exit 77; }
    exec 8>>/tmp/zantrel-package-apt-test.lock
    flock -w 900 8 || fail "another apt test has held the lock for 900 s"
    # Marks the time this test's own installation exists, so that a run killed midway is cleaned up by
    # the next one, while a zantrel the machine's owner installed is left alone.
    marker=/tmp/zantrel-package-apt-test.installed
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -q)
    installed() { dpkg-query -W -f='${Status}' zantrel 2>/dev/null | grep -q ' installed$'; }
    # Known to dpkg in any state: installed, half installed, or removed with files left.
    known() { dpkg-query -W -f='${Status}' zantrel 2>/dev/null | grep -qv 'not-installed'; }
    if known; then
        [ -e "$marker" ] || { echo "zantrel is installed on this machine: the apt test leaves it alone"; exit 77; }
        "${apt[@]}" purge zantrel >&2 || fail "cannot remove the zantrel a killed test run left"
    fi
    at_exit 'known && "${apt[@]}" purge zantrel >&2; rm -f "$marker"'
    : >"$marker"
    local package
    package=$(the_package) || exit 1
    "${apt[@]}" install "$package" >&2 || fail "apt-get install failed"
    installed || fail "apt-get install left zantrel not installed"
    local files
    files=$(dpkg -L zantrel) || fail "dpkg -L failed"
    [ -x /usr/bin/zantrel ] || fail "no /usr/bin/zantrel"
    [ -f /usr/share/applications/zantrel.desktop ] || fail "no menu entry"

    run_headless /usr/bin/zantrel
    expect_result_screen "$run_out"
    [ $run_code -eq 0 ] || fail "exit code $run_code; stderr: $run_err"

    "${apt[@]}" remove zantrel >&2 || fail "apt-get remove failed"
    # No conffiles, so removing forgets the package entirely: nothing for a purge to find.
    ! known || fail "after removal dpkg still knows zantrel: $(dpkg-query -W -f='${Status}' zantrel)"
    # Its files must be gone; a folder may stay while another package owns it or something else put
    # files in it (an icon cache), but not as an empty folder nothing owns.
    local path folders=() owned left=()
    while IFS= read -r path; do
        [ "$path" == "/." ] && continue
        if [ -d "$path" ] && [ ! -L "$path" ]; then
            folders+=("$path")
        elif [ -e "$path" ] || [ -L "$path" ]; then
            left+=("$path")
        fi
    done <<<"$files"
    owned=$(dpkg -S "${folders[@]}" 2>/dev/null | sed 's/^[^:]*: //')
    for path in "${folders[@]}"; do
        grep -qxF "$path" <<<"$owned" && continue
        [ -z "$(ls -A "$path")" ] && left+=("$path/")
    done
    [ ${#left[@]} -eq 0 ] || fail "left behind after removal: ${left[*]}"
}

"case_$case"
