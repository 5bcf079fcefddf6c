#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the virtual display need, when any is missing:
# as root directly, else through sudo, else prints the exact apt-get line and stops.
packages=(build-essential cmake ninja-build pkg-config freeglut3-dev libglew-dev libgl-dev libglu1-mesa-dev
          libgl1-mesa-dri libx11-dev libxtst-dev libgtest-dev libgmock-dev libbenchmark-dev
          xvfb xauth x11-utils openbox clang-14 libclang-rt-14-dev)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    install_line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        sh -c "$install_line" || exit 1
    elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo sh -c "$install_line" || exit 1
    else
        echo "Missing packages. Run as root: $install_line" >&2
        exit 1
    fi
fi
