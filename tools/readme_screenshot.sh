#!/usr/bin/env bash
# Makes the README's picture: runs the benchmark on a private virtual display, waits for its result and
# saves the window as a PNG (through the window probe's PPM and Python's zlib), then ends the run.
# Usage: tools/readme_screenshot.sh BUILD_DIR OUT.png
set -euo pipefail
build=$1
out=$2
unset DISPLAY
source "$(dirname "$0")/virtual_display.sh"
probe="$build/tools/window_probe"
"$build/zantrel" &
pid=$!
until "$probe" text Zantrel 2>/dev/null | grep -q '^Result:'; do
    kill -0 "$pid" || exit 1
    sleep 0.2
done
sleep 0.3
ppm=$(mktemp --suffix=.ppm)
"$probe" shot Zantrel "$ppm"
"$probe" close Zantrel >/dev/null
wait "$pid" || true
python3 - "$ppm" "$out" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
magic, size, depth, pixels = data.split(b'\n', 3)
width, height = map(int, size.split())
rows = b''.join(b'\0' + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
PY
rm -f "$ppm"
