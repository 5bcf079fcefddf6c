#!/usr/bin/env bash
# Installs the Debian packages a part of the project needs, when any is missing: as root directly, else
# through sudo, else prints the exact apt-get line and stops. Everything it and the package manager print
# goes to standard error, so that a caller's standard output stays its own. A second run started while a
# first one installs waits for it (one lock around the check and the install), and apt-get itself waits
# for the system's package lock instead of failing.
# Usage: tools/ensure_deps.sh [GROUP...]   with the groups
#   native    the Linux build, its tests and the virtual display (the default)
#   web       the web build and its unit tests under node (Debian's emscripten, googletest's sources)
#   browsers  the browsers the page is tested in, WebKit's WebDriver, and the display they need
#   arm64     the 64-bit ARM cross-build and its tests under qemu-user: the aarch64 toolchain and the
#             arm64 builds of the libraries, beside the machine's own (adds the arm64 architecture to
#             dpkg when it is missing, and says so)
exec 1>&2
native_packages=(build-essential cmake ninja-build pkg-config freeglut3-dev libglew-dev libgl-dev libglu1-mesa-dev
          libgl1-mesa-dri libx11-dev libxtst-dev libxdamage-dev libxrandr-dev libxinerama-dev libgtest-dev
          libgmock-dev libbenchmark-dev xvfb xauth x11-utils x11-xserver-utils xserver-xephyr openbox weston
          xwayland tigervnc-standalone-server mesa-utils clang-14 libclang-rt-14-dev dpkg-dev file lintian
          desktop-file-utils mandoc man-db valgrind libc6-dbg)
web_packages=(emscripten nodejs cmake ninja-build libgtest-dev python3)
browser_packages=(chromium firefox-esr webkit2gtk-driver nodejs python3 xvfb xauth)
arm64_packages=(crossbuild-essential-arm64 qemu-user-static binutils-aarch64-linux-gnu pkgconf:arm64 freeglut3-dev:arm64
          libglew-dev:arm64 libgl-dev:arm64 libglu1-mesa-dev:arm64 libx11-dev:arm64 libxtst-dev:arm64
          libxrandr-dev:arm64 libxinerama-dev:arm64 libxdamage-dev:arm64 libgl1-mesa-dri:arm64 libgtest-dev:arm64
          libgmock-dev:arm64 libbenchmark-dev:arm64 libc6:arm64 dpkg-dev lintian file)
packages=()
want_arm64=0
[ $# -gt 0 ] || set -- native
for group in "$@"; do
    case $group in
        native) packages+=("${native_packages[@]}") ;;
        web) packages+=("${web_packages[@]}") ;;
        # npm comes with some builds of nodejs and conflicts with them: asked for only when it is missing.
        browsers) packages+=("${browser_packages[@]}"); command -v npm >/dev/null 2>&1 || packages+=(npm) ;;
        arm64) packages+=("${arm64_packages[@]}"); want_arm64=1 ;;
        *) echo "ensure_deps: no package group '$group' (native, web, browsers, arm64)" >&2; exit 2 ;;
    esac
done
lock_wait_seconds=900

missing_packages() {
    missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
    done
}

missing_packages
[ ${#missing[@]} -eq 0 ] && exit 0

# Another run may be installing right now: wait for it, then look again at what is still missing.
# The lock is taken on a read descriptor, so whoever created the file, every user can share it.
lock_file="${TMPDIR:-/tmp}/zantrel-ensure-deps.lock"
[ -e "$lock_file" ] || : >>"$lock_file"
if ! exec 9<"$lock_file"; then
    echo "ensure_deps: cannot open the lock file $lock_file" >&2
    exit 1
fi
if ! flock -w "$lock_wait_seconds" 9; then
    echo "ensure_deps: another installation has held $lock_file for $lock_wait_seconds s; giving up" >&2
    exit 1
fi
missing_packages
[ ${#missing[@]} -eq 0 ] && exit 0

apt_options="-o DPkg::Lock::Timeout=$lock_wait_seconds"
install_line="apt-get $apt_options update && DEBIAN_FRONTEND=noninteractive apt-get $apt_options install -y ${missing[*]}"
# The arm64 libraries install beside the machine's own only once dpkg knows the architecture.
if [ "$want_arm64" -eq 1 ] && [ "$(dpkg --print-architecture)" != arm64 ] &&
    ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "ensure_deps: adding the arm64 architecture to dpkg, for the arm64 libraries beside this machine's own" >&2
    install_line="dpkg --add-architecture arm64 && $install_line"
fi
if [ "$(id -u)" -eq 0 ]; then
    sh -c "$install_line" || exit 1
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    sudo sh -c "$install_line" || exit 1
else
    echo "Missing packages. Run as root: $install_line" >&2
    exit 1
fi
