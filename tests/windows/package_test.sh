#!/usr/bin/env bash
# The Windows zip and installer as a user meets them, under Wine in a private prefix: the zip's program
# runs the benchmark from a folder whose path has a space and non-ASCII letters and writes nothing; the
# silent installer puts the program in Program Files with its Start-menu shortcut and its entry in the
# installed programs; the program started from that shortcut runs the benchmark to its end; a second
# install over it upgrades it in place; the silent uninstaller, started from the entry's own command,
# leaves the machine's files and registry keys as they were before the install.
#
# Usage: tests/windows/package_test.sh [EXE ZIP INSTALLER]
#   the three lines tools/build_windows.sh prints; without them it is run here
# DISPLAY names the X server to run on (a private Xvfb is started when it is unset). The window's text is
# read and keys are typed by a Linux build's window probe: ZANTREL_WINDOW_PROBE, else build/test's (the
# build ./test.sh makes), built here when missing. The prefix is <ZANTREL_WINDOWS_BUILD, else
# build/windows>/wineprefix-package, made on the first run and kept.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ $# -eq 0 ] || [ $# -eq 3 ] || { echo "usage: $0 [EXE ZIP INSTALLER]" >&2; exit 2; }
if [ $# -eq 0 ]; then
    mapfile -t paths < <(bash "$repo/tools/build_windows.sh")
    [ ${#paths[@]} -eq 3 ] || { echo "FAIL: tools/build_windows.sh printed ${#paths[@]} lines, not 3" >&2; exit 1; }
else
    paths=("$@")
fi
probe=${ZANTREL_WINDOW_PROBE:-$repo/build/test/tools/window_probe}
if [ ! -x "$probe" ] && [ -z "${ZANTREL_WINDOW_PROBE:-}" ]; then
    echo "== building the window probe in build/test" >&2
    if [ ! -f "$repo/build/test/CMakeCache.txt" ]; then
        cmake -S "$repo" -B "$repo/build/test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 || exit 1
    fi
    cmake --build "$repo/build/test" --target window_probe >&2 || exit 1
fi
[ -x "$probe" ] || { echo "FAIL: no window probe at $probe" >&2; exit 1; }
exe=$(realpath "${paths[0]}") zip=$(realpath "${paths[1]}") installer=$(realpath "${paths[2]}")

build_root=${ZANTREL_WINDOWS_BUILD:-$repo/build/windows}
mkdir -p "$build_root"
build_root=$(cd "$build_root" && pwd)
work=$build_root/package-test

source "$repo/tools/virtual_display.sh"
# A prefix of the package tests' own, made once and kept: the cases below undo what they do to it.
export ZANTREL_WINEPREFIX=$build_root/wineprefix-package
source "$repo/tools/wine_env.sh" || { echo "FAIL: no Wine prefix" >&2; exit 1; }
# Wine's menu builder would copy every Start-menu shortcut made in the prefix into this machine's own
# desktop menus, outside the prefix.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"

drive_c=$WINEPREFIX/drive_c
install_dir=$drive_c/Program\ Files/Zantrel
install_dir_windows='C:\Program Files\Zantrel'
shortcut=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Zantrel.lnk
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zantrel'
session_manager='HKLM\System\CurrentControlSet\Control\Session Manager'
# The same key as it is written in the prefix's system.reg.
uninstall_key_in_hive='system.reg:Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zantrel'

version=$(basename "$zip" | sed -n 's/^zantrel-\(.*\)-windows-x86_64\.zip$/\1/p')
passed=0
failed=0

finish() {
    # Whatever this run started in the prefix (a program left waiting after a failure) ends with it.
    wine_stop
    [ -n "${zantrel_xvfb_pid:-}" ] && { kill "$zantrel_xvfb_pid" 2>/dev/null; wait "$zantrel_xvfb_pid" 2>/dev/null; }
    echo "windows-package: $passed passed, $failed failed"
}
trap finish EXIT

fail() {
    echo "FAIL: $*" >&2
    failed=$((failed + 1))
    exit 1
}

# Runs one case; a failed case ends the run, since each one starts from the state the last one left.
check() {
    local name=$1 start=$SECONDS
    echo "== $name" >&2
    "case_$name"
    passed=$((passed + 1))
    echo "ok $name ($((SECONDS - start)) s)" >&2
}

# Every file and folder on drive C:, relative to it.
files_now() { (cd "$drive_c" && find . -mindepth 1 | LC_ALL=C sort); }

# Every registry key of the machine and the user, once Wine has written them out. A hive file names a
# key only when it has values or no subkeys, so each name stands for its parents too.
keys_now() {
    timeout 60 wineserver -w
    local hive
    for hive in system.reg user.reg; do
        sed -n 's/^\[\(.*\)\] [0-9]*$/\1/p' "$WINEPREFIX/$hive" |
            awk -v hive="$hive" -F '\\\\\\\\' '{
                key = hive ":" $1; print key
                for (i = 2; i <= NF; i++) { key = key "\\\\" $i; print key }
            }'
    done | LC_ALL=C sort -u
}

# Fails with the lines that differ between two listings ($1, $2: files; $3: what they list).
same_or_fail() {
    local difference
    difference=$(diff "$1" "$2") || fail "$3 differ:"$'\n'"$difference"
}

# The uninstall entry's values, as NAME=VALUE lines.
# reg's own errors are kept for the failure's message. A reg that gave nothing at all is asked once more:
# on a crowded machine a Wine program now and then ended with no output, just after the hive on disk
# had shown the entry; a second answer of nothing fails with what both said.
entry_values() {
    local try output
    for try in 1 2; do
        output=$(wine reg query "$uninstall_key" 2>"$work/reg-query.err" | tr -d '\r')
        [ -n "$output" ] && break
        echo "reg query $uninstall_key gave nothing (try $try): $(tr -d '\r' <"$work/reg-query.err")" >&2
        timeout 60 wineserver -w
    done
    sed -n 's/^    \([A-Za-z]*\)    REG_[A-Z_]*    \(.*\)$/\1=\2/p' <<<"$output"
}
value_of() { sed -n "s/^$1=//p" <<<"$entries"; }

# The fields of a shell link (.lnk) file that say what it starts and with which icon.
shortcut_fields() {
    python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
header_size, = struct.unpack_from('<I', data, 0)
flags, = struct.unpack_from('<I', data, 20)
fields = {'icon_index': str(struct.unpack_from('<i', data, 56)[0])}
position = header_size
if flags & 0x1:  # the target as an item list, which the link info below repeats as a path
    position += 2 + struct.unpack_from('<H', data, position)[0]
if flags & 0x2:
    info_size, info_header_size, info_flags = struct.unpack_from('<III', data, position)
    if info_flags & 0x1:  # a local path: in UTF-16 where the header has room for it, else in ANSI
        if info_header_size >= 0x24:
            start = position + struct.unpack_from('<I', data, position + 28)[0]
            end = start
            while data[end:end + 2] != b'\0\0':
                end += 2
            fields['target'] = data[start:end].decode('utf-16-le')
        else:
            start = position + struct.unpack_from('<I', data, position + 16)[0]
            fields['target'] = data[start:data.index(b'\0', start)].decode('cp1252')
    position += info_size
wide = flags & 0x80
for bit, name in ((0x4, 'description'), (0x8, 'relative_path'), (0x10, 'working_dir'), (0x20, 'arguments'),
                  (0x40, 'icon')):
    if flags & bit:
        count, = struct.unpack_from('<H', data, position)
        length = count * (2 if wide else 1)
        fields[name] = data[position + 2:position + 2 + length].decode('utf-16-le' if wide else 'cp1252')
        fields[name] = fields[name].rstrip('\0')
        position += 2 + length
for name in sorted(fields):
    print(f'{name}={fields[name]}')
EOF
}

# Whether two Windows programs are the same but for the link time and checksum in the PE header, which
# stripping rewrites.
same_program() {
    python3 - "$1" "$2" <<'EOF'
import sys
def body(path):
    data = bytearray(open(path, 'rb').read())
    pe = int.from_bytes(data[0x3c:0x40], 'little')
    data[pe + 8:pe + 12] = bytes(4)    # TimeDateStamp
    data[pe + 88:pe + 92] = bytes(4)   # CheckSum
    return data
sys.exit(0 if body(sys.argv[1]) == body(sys.argv[2]) else 1)
EOF
}

# The lines the program's screen shows at the result ($1: the probe's text).
expect_result_screen() {
    local lines
    mapfile -t lines <<<"$1"
    [ ${#lines[@]} -eq 5 ] || fail "expected 5 lines of screen text, got:"$'\n'"$1"
    [ "${lines[0]}" == "Zantrel [Classic][Windows]" ] || fail "banner line: ${lines[0]}"
    [ "${lines[1]}" == "Written by the Zantrel developers" ] || fail "credit line: ${lines[1]}"
    [ "${lines[2]}" == "Copyright 2026 the Zantrel developers. All rights reserved." ] || fail "rights line: ${lines[2]}"
    [ -z "${lines[3]}" ] || fail "line 4 should be empty: ${lines[3]}"
    [[ "${lines[4]}" =~ ^Result:\ \ [0-9]*\.?[0-9]+$ ]] || fail "result line: ${lines[4]}"
    [[ "${lines[4]}" =~ [1-9] ]] || fail "the result is zero: ${lines[4]}"
}

# A Windows program under Wine, ended if it runs for more than two minutes.
wine_timed() { timeout 120 bash -c 'wine_run "$@"' wine_run "$@"; }

# Runs the benchmark through the Wine command line given, started in folder $1, as a user would: waits
# for the result on the screen, answers the key wait, waits for the closing prompt, answers it, and
# expects exit code 0.
run_benchmark() {
    local folder=$1
    shift
    (cd "$folder" && wine_timed "$@") >"$work/run.log" 2>&1 &
    local pid=$! text= previous= code tries
    # Frames are made from the screen while the program writes it, so a read may catch the last line
    # half printed: the text counts once two reads agree.
    for ((tries = 0; tries < 240; tries++)); do
        previous=$text
        text=$("$probe" text Zantrel 2>/dev/null)
        grep -q '^Result: ' <<<"$text" && [ "$text" == "$previous" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.25
    done
    expect_result_screen "$text"
    "$probe" keys Zantrel a >/dev/null || fail "cannot type into the window"
    for ((tries = 0; tries < 80; tries++)); do
        text=$("$probe" text Zantrel 2>/dev/null) && grep -q 'Press any key to continue' <<<"$text" && break
        sleep 0.25
    done
    grep -q 'Press any key to continue' <<<"$text" || fail "no closing prompt after the first key:"$'\n'"$text"
    "$probe" keys Zantrel a >/dev/null || fail "cannot type into the window"
    wait $pid
    code=$?
    [ $code -eq 0 ] || fail "exit code $code; output: $(cat "$work/run.log")"
}

# A copy the machine has from an earlier run that was killed midway goes first: every case below starts
# from a machine without Zantrel.
remove_leftovers() {
    wine_stop
    rm -rf "$install_dir" "$shortcut" "$work" "$drive_c"/users/*/Temp/~nsu*.tmp
    wine reg delete "$uninstall_key" /f >/dev/null 2>&1
    wine reg delete "$uninstall_key" /reg:32 /f >/dev/null 2>&1
    timeout 60 wineserver -w
}

case_zip_holds_the_program_and_its_papers() {
    local top=zantrel-$version-windows-x86_64 listing expected
    listing=$(cmake -E tar tf "$zip" | LC_ALL=C sort) || fail "cannot read $zip"
    expected=$(printf "$top/%s\n" LICENSE NOTICE README.md zantrel.exe | LC_ALL=C sort)
    [ "$listing" == "$expected" ] || fail "the zip holds"$'\n'"$listing"$'\n'"instead of"$'\n'"$expected"
    mkdir -p "$work/zip-contents"
    (cd "$work/zip-contents" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
    local name
    for name in LICENSE NOTICE README.md; do
        cmp -s "$work/zip-contents/$top/$name" "$repo/$name" || fail "the zip's $name is not the project's"
    done
    same_program "$work/zip-contents/$top/zantrel.exe" "$exe" && fail "the zip's program is not stripped"
    x86_64-w64-mingw32-strip -o "$work/stripped.exe" "$exe" || fail "cannot strip $exe"
    same_program "$work/zip-contents/$top/zantrel.exe" "$work/stripped.exe" ||
        fail "the zip's program is not this build's $exe"
}

case_zip_program_runs_from_a_folder_with_a_space_and_non_ascii_letters() {
    # Letters from more than one script, so that no single ANSI code page can hold the path.
    local folder="$work/Zantrel Тест Ωμέγα ÄÖÜ"
    mkdir -p "$folder"
    (cd "$folder" && cmake -E tar xf "$zip") || fail "cannot unpack into $folder"
    folder="$folder/zantrel-$version-windows-x86_64"
    local before_folder
    before_folder=$(cd "$folder" && find . -printf '%p %s %T@\n' | LC_ALL=C sort)
    files_now >"$work/drive-before-zip-run"
    # Started from its own folder, as a double click in Explorer starts it.
    run_benchmark "$folder" "$folder/zantrel.exe"
    [ "$(cd "$folder" && find . -printf '%p %s %T@\n' | LC_ALL=C sort)" == "$before_folder" ] ||
        fail "the program changed its folder: $(ls -la "$folder")"
    files_now >"$work/drive-after-zip-run"
    same_or_fail "$work/drive-before-zip-run" "$work/drive-after-zip-run" "the files on drive C: before and after the run"
}

case_silent_install_puts_the_program_in_program_files_with_shortcut_and_entry() {
    files_now >"$work/files-before-install"
    keys_now >"$work/keys-before-install"
    wine_timed "$installer" /S || fail "the silent install ended with code $?"
    timeout 60 wineserver -w

    # Exactly the program, its papers and the uninstaller in Program Files\Zantrel, and the shortcut.
    files_now >"$work/files-installed"
    local added expected
    added=$(LC_ALL=C comm -13 "$work/files-before-install" "$work/files-installed")
    expected=$(printf '%s\n' "./Program Files/Zantrel" "./ProgramData/Microsoft/Windows/Start Menu/Programs/Zantrel.lnk" \
        "./Program Files/Zantrel/"{LICENSE,NOTICE,README.md,Uninstall.exe,zantrel.exe} | LC_ALL=C sort)
    [ "$added" == "$expected" ] || fail "the install added"$'\n'"$added"$'\n'"instead of"$'\n'"$expected"
    [ -z "$(LC_ALL=C comm -23 "$work/files-before-install" "$work/files-installed")" ] ||
        fail "the install removed files: $(LC_ALL=C comm -23 "$work/files-before-install" "$work/files-installed")"
    same_program "$install_dir/zantrel.exe" "$work/stripped.exe" || fail "the installed program is not this build's"
    same_program "$install_dir/zantrel.exe" "$work/zip-contents/zantrel-$version-windows-x86_64/zantrel.exe" ||
        fail "the installed program differs from the zip's"

    # One registry key, in the 64-bit view of the machine's hive: the uninstall entry.
    keys_now >"$work/keys-installed"
    added=$(LC_ALL=C comm -13 "$work/keys-before-install" "$work/keys-installed")
    [ "$added" == "$uninstall_key_in_hive" ] || fail "the install added the registry keys"$'\n'"$added"
    [ -z "$(LC_ALL=C comm -23 "$work/keys-before-install" "$work/keys-installed")" ] || fail "the install removed registry keys"
    expect_entry
    expect_shortcut
}

# The entry in the list of installed programs: what Add/Remove Programs shows and runs.
expect_entry() {
    entries=$(entry_values)
    [ -n "$entries" ] || fail "no uninstall entry $uninstall_key"
    wine reg query "$uninstall_key" /reg:32 >/dev/null 2>&1 && fail "the entry is in the 32-bit registry view"
    [ "$(value_of DisplayName)" == "Zantrel" ] || fail "DisplayName $(value_of DisplayName)"
    [ "$(value_of DisplayVersion)" == "$version" ] || fail "DisplayVersion $(value_of DisplayVersion)"
    [ "$(value_of Publisher)" == "the Zantrel developers" ] || fail "Publisher $(value_of Publisher)"
    [ "$(value_of DisplayIcon)" == "$install_dir_windows\\zantrel.exe,0" ] || fail "DisplayIcon $(value_of DisplayIcon)"
    [ "$(value_of InstallLocation)" == "$install_dir_windows" ] || fail "InstallLocation $(value_of InstallLocation)"
    # Quoted: the path has a space, and an unquoted one would run C:\Program.exe if there were one.
    [ "$(value_of UninstallString)" == "\"$install_dir_windows\\Uninstall.exe\"" ] ||
        fail "UninstallString $(value_of UninstallString)"
    [ "$(value_of QuietUninstallString)" == "\"$install_dir_windows\\Uninstall.exe\" /S" ] ||
        fail "QuietUninstallString $(value_of QuietUninstallString)"
    [ "$(value_of NoModify)" == 0x1 ] && [ "$(value_of NoRepair)" == 0x1 ] || fail "NoModify/NoRepair not set"
    # The size in KiB, as the folder holds it.
    local size bytes
    size=$(($(value_of EstimatedSize)))
    bytes=$(du -b --apparent-size -s "$install_dir" | cut -f1)
    [ $((bytes / 1024 - size)) -le 8 ] && [ $((size - bytes / 1024)) -le 8 ] ||
        fail "EstimatedSize $size KiB for a folder of $bytes bytes"
}

expect_shortcut() {
    [ -f "$shortcut" ] || fail "no Start-menu shortcut $shortcut"
    local fields
    fields=$(shortcut_fields "$shortcut") || fail "cannot read $shortcut"
    local expected
    expected=$(printf '%s\n' "arguments=" "description=Zantrel graphics benchmark" \
        "icon=$install_dir_windows\\zantrel.exe" "icon_index=0" "target=$install_dir_windows\\zantrel.exe" \
        "working_dir=$install_dir_windows")
    [ "$(grep -v '^relative_path=' <<<"$fields")" == "$expected" ] ||
        fail "the shortcut holds"$'\n'"$fields"$'\n'"instead of"$'\n'"$expected"
}

# What the shortcut starts, as expect_shortcut found it: the program, in its own folder. (Wine's start
# command does not always wait for the program of a shortcut, so it is started directly.)
run_installed_program() {
    run_benchmark "$install_dir" "$install_dir_windows\\zantrel.exe"
}

case_installed_program_runs_the_benchmark_from_where_its_shortcut_points() {
    run_installed_program
    files_now >"$work/files-after-run"
    same_or_fail "$work/files-installed" "$work/files-after-run" "the files on drive C: before and after the run"
}

case_second_install_upgrades_the_installed_copy_in_place() {
    # Marks of an older copy that the upgrade must not keep: a program of other bytes, another version
    # and a value in its entry, no shortcut.
    printf 'an older zantrel.exe' >"$install_dir/zantrel.exe"
    rm -f "$shortcut"
    wine reg add "$uninstall_key" /v DisplayVersion /d 0.9.0 /f >/dev/null || fail "cannot change the entry"
    wine reg add "$uninstall_key" /v FromTheOlderCopy /d 1 /f >/dev/null || fail "cannot change the entry"

    wine_timed "$installer" /S || fail "the second silent install ended with code $?"
    timeout 60 wineserver -w
    files_now >"$work/files-upgraded"
    same_or_fail "$work/files-installed" "$work/files-upgraded" "the files on drive C: after the first and the second install"
    keys_now >"$work/keys-upgraded"
    same_or_fail "$work/keys-installed" "$work/keys-upgraded" "the registry keys after the first and the second install"
    same_program "$install_dir/zantrel.exe" "$work/stripped.exe" || fail "the upgrade kept the older program"
    expect_entry
    [ -z "$(value_of FromTheOlderCopy)" ] || fail "the upgrade kept the older copy's entry instead of removing it"
    expect_shortcut
    run_installed_program
}

case_silent_uninstall_leaves_nothing_of_the_install() {
    entries=$(entry_values)
    local command
    command=$(value_of QuietUninstallString)
    # The command as Add/Remove Programs runs it: a quoted program and its switch.
    [[ "$command" =~ ^\"([^\"]*)\"\ /S$ ]] || fail "QuietUninstallString $command"
    (cd "$work" && wine_timed "${BASH_REMATCH[1]}" /S) || fail "the silent uninstall ended with code $?"
    # The uninstaller runs a copy of itself from the temporary folder, so that it can delete its own
    # file, and returns at once: the work is done when every Wine process has ended.
    timeout 120 wineserver -w || fail "the uninstaller did not end"

    keys_now >"$work/keys-uninstalled"
    same_or_fail "$work/keys-before-install" "$work/keys-uninstalled" "the registry keys before the install and after the uninstall"
    # That running copy is all that may stay, in the user's temporary folder, and only until Windows
    # restarts: it is the one thing the uninstaller cannot delete while it runs, so it asks for that.
    files_now >"$work/files-uninstalled"
    local left pending path
    left=$(LC_ALL=C comm -13 "$work/files-before-install" "$work/files-uninstalled")
    pending=$(wine reg query "$session_manager" /v PendingFileRenameOperations 2>/dev/null)
    while IFS= read -r path; do
        [ -z "$path" ] && continue
        [[ "$path" =~ ^\./users/[^/]+/Temp/~nsu[^/]*\.tmp(/[^/]+)?$ ]] || fail "left after the uninstall: $path"
        if [ -f "$drive_c/$path" ]; then
            grep -qF "$(sed 's/^\.//; s/\//\\/g' <<<"$path")" <<<"$pending" ||
                fail "the uninstaller's copy $path is not deleted when Windows restarts"
        fi
    done <<<"$left"
    [ -z "$(LC_ALL=C comm -23 "$work/files-before-install" "$work/files-uninstalled")" ] ||
        fail "the uninstall removed files it had not made: $(LC_ALL=C comm -23 "$work/files-before-install" "$work/files-uninstalled")"
    # What the restart would do, so that the prefix is as clean for the next run.
    rm -rf "$drive_c"/users/*/Temp/~nsu*.tmp
    wine reg delete "$session_manager" /v PendingFileRenameOperations /f >/dev/null 2>&1
}

[ -n "$version" ] || fail "the zip's name $(basename "$zip") holds no version"
[ "$(basename "$installer")" == "zantrel-$version-windows-x86_64-setup.exe" ] || fail "installer name $(basename "$installer")"
[ -f "$exe" ] && [ -f "$zip" ] && [ -f "$installer" ] || fail "missing: $exe $zip $installer"

# One run at a time in the prefix.
exec 9>>"$build_root/.package-test.lock"
flock -w 600 9 || fail "another run has held $build_root/.package-test.lock for 600 s"
remove_leftovers
mkdir -p "$work"

check zip_holds_the_program_and_its_papers
check zip_program_runs_from_a_folder_with_a_space_and_non_ascii_letters
check silent_install_puts_the_program_in_program_files_with_shortcut_and_entry
check installed_program_runs_the_benchmark_from_where_its_shortcut_points
check second_install_upgrades_the_installed_copy_in_place
check silent_uninstall_leaves_nothing_of_the_install
