#!/usr/bin/env bash
# Prepares what the Windows build links with: installs the cross compilers, Wine, NSIS and the rest when
# missing, takes Debian's own sources of freeglut and GLEW (adding a deb-src entry for the archive the
# machine already uses when there is none), and builds them, Debian's GoogleTest and Debian's source of
# Google Benchmark (for bench/ on Windows) as static libraries for x86_64-w64-mingw32 into one prefix with
# include/ and lib/.
#
#   deps=$(tools/windows_deps.sh)      prints the prefix, its only line on standard output
#   source tools/windows_deps.sh       exports ZANTREL_WINDOWS_DEPS instead
#
# ZANTREL_WINDOWS_BUILD names the folder for the sources, the builds and the prefix (default
# build/windows in the repository). A run that finds the prefix complete builds nothing; deleting a
# component's stamp in <prefix>/.zantrel-stamps, or the whole prefix, builds it again.

if [ "${BASH_SOURCE[0]}" != "$0" ]; then
    # Sourced: the work runs in a process of its own, so that its exits and traps stay its own.
    ZANTREL_WINDOWS_DEPS=$(bash "${BASH_SOURCE[0]}") || return 1
    export ZANTREL_WINDOWS_DEPS
    return 0
fi

set -euo pipefail
exec 3>&1 1>&2

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root=${ZANTREL_WINDOWS_BUILD:-$repo/build/windows}
mkdir -p "$build_root"
build_root=$(cd "$build_root" && pwd)
source_cache=$build_root/deps-src
work=$build_root/deps-build
prefix=$build_root/deps
stamps=$prefix/.zantrel-stamps
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
triplet=x86_64-w64-mingw32
lock_wait_seconds=3600

packages=(mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev googletest
          cmake ninja-build xvfb nsis python3)

say() { echo "windows_deps: $*"; }

# Runs a command as root: directly, through sudo without a password, or not at all (printing it).
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo "$@"
    else
        say "needs root for: $*"
        return 1
    fi
}

# One lock around everything that touches the system's package setup, shared with tools/ensure_deps.sh.
# It is taken on a read descriptor so that any user can share a file another one created.
with_system_lock() {
    local lock_file="${TMPDIR:-/tmp}/zantrel-ensure-deps.lock"
    [ -e "$lock_file" ] || : >>"$lock_file"
    (
        exec 8<"$lock_file" || exit 1
        flock -w "$lock_wait_seconds" 8 || { say "$lock_file held for $lock_wait_seconds s; giving up"; exit 1; }
        "$@"
    )
}

apt_options=(-o "DPkg::Lock::Timeout=$lock_wait_seconds")

missing_packages() {
    missing=()
    local package
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
}

install_missing() {
    missing_packages
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${missing[*]}"
    as_root apt-get "${apt_options[@]}" update || return 1
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "${apt_options[@]}" install -y "${missing[@]}" || return 1
}

have_source_index() {
    [ -n "$(apt-get indextargets 'Created-By: Sources' 2>/dev/null)" ]
}

# The binary entries of the machine's Debian archive, as deb822 stanzas of type deb-src: the one-line
# sources.list is read as well as debian.sources, and every field but the type is kept as it is.
source_entries() {
    local file
    for file in /etc/apt/sources.list.d/debian.sources; do
        [ -r "$file" ] || continue
        awk '
            function flush() {
                if (is_deb && enabled) { print "Types: deb-src"; printf "%s", body; print "" }
                body = ""; is_deb = 0; enabled = 1
            }
            BEGIN { enabled = 1 }
            /^[ \t]*$/ { flush(); next }
            /^#/ { next }
            /^Types:/ { if ($0 ~ /[ \t]deb([ \t]|$)/) is_deb = 1; next }
            /^Enabled:[ \t]*no/ { enabled = 0 }
            { body = body $0 "\n" }
            END { flush() }
        ' "$file"
    done
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/debian.list; do
        [ -r "$file" ] || continue
        awk '
            $1 != "deb" { next }
            {
                signed = ""; field = 2
                if ($2 ~ /^\[/) {
                    while (field <= NF) {
                        option = $field; sub(/^\[/, "", option)
                        last = option ~ /\]$/; sub(/\]$/, "", option)
                        if (option ~ /^signed-by=/) { signed = option; sub(/^signed-by=/, "", signed) }
                        field++
                        if (last) break
                    }
                }
                print "Types: deb-src"
                print "URIs: " $field
                print "Suites: " $(field + 1)
                components = ""
                for (i = field + 2; i <= NF; i++) components = components (components == "" ? "" : " ") $i
                if (components != "") print "Components: " components
                if (signed != "") print "Signed-By: " signed
                print ""
            }
        ' "$file"
    done
}

ensure_source_index() {
    have_source_index && return 0
    local list=/etc/apt/sources.list.d/zantrel-sources.sources entries
    entries=$(source_entries)
    if [ -z "$entries" ]; then
        say "no Debian archive entry found in /etc/apt to take sources from"
        return 1
    fi
    say "adding deb-src entries for the machine's archive in $list"
    printf '# Debian sources for the Windows build of Zantrel (tools/windows_deps.sh): the same archive as\n# the binary packages.\n\n%s\n' \
        "$entries" | as_root tee "$list" >/dev/null || return 1
    as_root apt-get "${apt_options[@]}" update || return 1
    have_source_index || { say "apt has no source index even after adding $list"; return 1; }
}

# Unpacks Debian's source of $1 (with Debian's patches applied) into $source_cache/$1, once.
fetch_source() {
    local package=$1 fetch unpacked
    [ -e "$source_cache/$package/.zantrel-unpacked" ] && return 0
    with_system_lock ensure_source_index
    fetch=$source_cache/.fetch-$package
    rm -rf "$fetch" "$source_cache/$package"
    mkdir -p "$fetch"
    say "fetching the Debian source of $package"
    # As root, apt would hand the download to its _apt user, who cannot write into a build tree.
    local sandbox=()
    [ "$(id -u)" -eq 0 ] && sandbox=(-o APT::Sandbox::User=root)
    (cd "$fetch" && apt-get "${sandbox[@]}" source "$package")
    unpacked=$(find "$fetch" -mindepth 1 -maxdepth 1 -type d)
    if [ "$(printf '%s\n' "$unpacked" | wc -l)" -ne 1 ] || [ -z "$unpacked" ]; then
        say "apt-get source $package left no single folder in $fetch"
        return 1
    fi
    mv "$unpacked" "$source_cache/$package"
    basename "$(find "$fetch" -maxdepth 1 -name '*.dsc' | head -n1)" .dsc >"$source_cache/$package/.zantrel-unpacked"
    rm -rf "$fetch"
}

# What a stamp records: a component counts as built when its stamp holds the same recipe, compilers,
# Windows headers and toolchain file as this run would use (set in main, once they are installed).
toolchain_state=
stamp_text() { echo "$1 recipe $2 $toolchain_state"; }
is_built() { [ "$(cat "$stamps/$1" 2>/dev/null)" = "$(stamp_text "$1" "$2")" ]; }
mark_built() { mkdir -p "$stamps"; stamp_text "$1" "$2" >"$stamps/$1"; }

# Bumped whenever a component's build changes in a way that needs it built again.
freeglut_recipe=1
glew_recipe=1
googletest_recipe=1
benchmark_recipe=1

components=(freeglut glew googletest benchmark)

all_built() {
    local component recipe
    for component in "${components[@]}"; do
        recipe=${component}_recipe
        is_built "$component" "${!recipe}" || return 1
    done
}

cmake_cross() {
    local source=$1 binary=$2
    shift 2
    cmake -S "$source" -B "$binary" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DZANTREL_WINDOWS_DEPS="$prefix" "$@"
    cmake --build "$binary"
    cmake --install "$binary"
}

build_freeglut() {
    fetch_source freeglut
    say "building freeglut $(cat "$source_cache/freeglut/.zantrel-unpacked")"
    rm -rf "$work/freeglut"
    cmake_cross "$source_cache/freeglut" "$work/freeglut" -DFREEGLUT_BUILD_STATIC_LIBS=ON \
        -DFREEGLUT_BUILD_SHARED_LIBS=OFF -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_GLES=OFF
}

build_glew() {
    fetch_source glew
    local source=$source_cache/glew
    say "building GLEW $(cat "$source/.zantrel-unpacked")"
    if [ ! -f "$source/src/glew.c" ]; then
        say "the GLEW source has no generated src/glew.c"
        return 1
    fi
    rm -rf "$work/glew"
    mkdir -p "$work/glew" "$prefix/lib" "$prefix/include/GL"
    "$triplet-gcc-posix" -O2 -DGLEW_STATIC -I"$source/include" -c "$source/src/glew.c" \
        -o "$work/glew/glew.o"
    rm -f "$prefix/lib/libglew32.a"
    "$triplet-ar" rcs "$prefix/lib/libglew32.a" "$work/glew/glew.o"
    cp "$source/include/GL/glew.h" "$source/include/GL/wglew.h" "$prefix/include/GL/"
}

build_googletest() {
    say "building GoogleTest from /usr/src/googletest"
    rm -rf "$work/googletest"
    cmake_cross /usr/src/googletest "$work/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

# Google Benchmark from the same source package as the machine's libbenchmark-dev, so that bench/ runs the
# same library version on both systems. Its own tests would want GoogleTest for the build machine, and a
# warning that this compiler finds and the Linux one does not must not stop the build. Debian's patches
# stop it reading the version from Git tags, so the version is given as Debian's rules give it.
build_benchmark() {
    fetch_source benchmark
    local source=$source_cache/benchmark version
    version=$(sed -e 's/^[^_]*_//' -e 's/-[^-]*$//' "$source/.zantrel-unpacked")
    say "building Google Benchmark $(cat "$source/.zantrel-unpacked")"
    rm -rf "$work/benchmark"
    cmake_cross "$source" "$work/benchmark" -DGIT_VERSION="$version" -DBUILD_SHARED_LIBS=OFF \
        -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
        -DBENCHMARK_ENABLE_LTO=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DBENCHMARK_INSTALL_DOCS=OFF
}

main() {
    with_system_lock install_missing
    toolchain_state="$(dpkg-query -W -f='${Package} ${Version} ' gcc-mingw-w64-x86-64-posix \
        g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev)toolchain $(md5sum <"$toolchain" | cut -d' ' -f1)"

    # Two builds of the same tree wait for each other instead of writing the same prefix at once.
    exec 9>>"$build_root/.deps.lock"
    flock -w "$lock_wait_seconds" 9 || { say "$build_root/.deps.lock held for $lock_wait_seconds s"; exit 1; }

    if all_built; then
        say "complete: $prefix"
    else
        mkdir -p "$source_cache" "$work" "$prefix"
        # Called plainly, not in a condition, so that errexit holds inside the builds.
        local component recipe
        for component in "${components[@]}"; do
            recipe=${component}_recipe
            is_built "$component" "${!recipe}" && continue
            "build_$component"
            mark_built "$component" "${!recipe}"
        done
        say "built: $prefix"
    fi
    echo "$prefix" >&3
}

main
