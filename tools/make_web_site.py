#!/usr/bin/python3
"""Makes the web build's site: one folder that holds the page and the program and nothing else, sealed for
offline use, and a zip of it. Run by the web build (packaging/web/CMakeLists.txt); needs nothing beyond
Python's standard library.

  make_web_site.py icons OUT_DIR
      the web app's icons, OUT_DIR/zantrel-192.png and zantrel-512.png, from the program's own icon
      (packaging/icons): its 16 x 16 grid of whole pixels drawn again at 12 and 32 device pixels a square
  make_web_site.py site BUILD_DIR SITE_DIR ZIP PAGE_FILE...
      copies the site's files from the top of the web build into SITE_DIR (emptied first): the page's
      files named, the program and the icons; seals it and writes ZIP, whose one top folder is named
      like the zip
  make_web_site.py seal SITE_DIR
      writes SITE_DIR's service worker from packaging/web/coi-service-worker.js with the list of every
      other file of the folder as it is now, each with its SHA-256, and the cache name made of that list;
      sealing a changed folder again is how a new build tells browsers that hold the old one
"""
import base64
import hashlib
import os
import re
import shutil
import struct
import sys
import zipfile
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
import make_icons  # noqa: E402  (its PNG writer, so both tools write the icon the same way)

SERVICE_WORKER = "coi-service-worker.js"
TEMPLATE = ROOT / "packaging" / "web" / SERVICE_WORKER
WEB_ICON_SIZES = [192, 512]
# What the site is besides the page's own files, at the top of the web build; nothing else of that
# folder (CMake's files, libraries, test programs) goes on a host.
PROGRAM_FILES = ["zantrel.js", "zantrel.wasm", "zantrel.worker.js"] + \
                [f"zantrel-{size}.png" for size in WEB_ICON_SIZES]
# The zip's entries carry one fixed time, so that one build's zip is the same bytes each time it is made.
ZIP_TIME = (2026, 1, 1, 0, 0, 0)


def fail(message):
    sys.exit(f"make_web_site: {message}")


def read_png(path):
    """The pixels of an 8-bit RGBA, non-interlaced PNG as rows of (r, g, b, a) tuples."""
    data = path.read_bytes()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG")
    position, chunks = 8, {}
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        chunks.setdefault(kind, bytearray()).extend(data[position + 8:position + 8 + length])
        position += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", bytes(chunks[b"IHDR"]))
    if depth != 8 or colour != 6 or interlace != 0:
        fail(f"{path}: only 8-bit RGBA PNGs without interlacing are read")
    raw = zlib.decompress(bytes(chunks[b"IDAT"]))
    stride, rows, previous = width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            corner = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                estimate = left + up - corner
                best = min((abs(estimate - left), 0, left), (abs(estimate - up), 1, up),
                           (abs(estimate - corner), 2, corner))[2]
                line[x] = (line[x] + best) & 0xFF
            elif kind != 0:
                fail(f"{path}: unknown PNG filter {kind}")
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        previous = line
    return rows


def icon_grid():
    """The program's icon as its grid of colours (None where transparent), read from its largest PNG;
    each square of the grid must be one colour, fully opaque or fully clear, or the icon is not the grid
    this tool draws again."""
    source = ROOT / "packaging" / "icons" / "256x256" / "zantrel.png"
    pixels = read_png(source)
    scale = len(pixels) // make_icons.GRID
    grid = []
    for row in range(make_icons.GRID):
        grid_row = []
        for column in range(make_icons.GRID):
            square = {pixels[row * scale + y][column * scale + x] for y in range(scale) for x in range(scale)}
            if len(square) != 1:
                fail(f"{source}: the square at row {row}, column {column} is not one colour")
            r, g, b, a = square.pop()
            if a not in (0, 255):
                fail(f"{source}: a partly transparent square at row {row}, column {column}")
            grid_row.append(None if a == 0 else (r, g, b))
        grid.append(grid_row)
    return grid


def make_web_icons(out):
    out.mkdir(parents=True, exist_ok=True)
    grid = icon_grid()
    for size in WEB_ICON_SIZES:
        write_if_changed(out / f"zantrel-{size}.png", make_icons.png(grid, size))


def write_if_changed(path, data):
    """Leaves a file whose bytes are already right untouched, so its time does not make work downstream."""
    if not path.exists() or path.read_bytes() != data:
        path.write_bytes(data)


def integrity(path):
    return "sha256-" + base64.b64encode(hashlib.sha256(path.read_bytes()).digest()).decode()


def seal(site):
    """Writes the service worker with the site's file list and the cache name made of it."""
    files = sorted(p.relative_to(site).as_posix() for p in site.rglob("*")
                   if p.is_file() and p.relative_to(site).as_posix() != SERVICE_WORKER)
    listed = [(name, integrity(site / name)) for name in files]
    version = hashlib.sha256("".join(f"{n} {i}\n" for n, i in listed).encode()).hexdigest()[:16]
    template = TEMPLATE.read_text()
    entries = "".join(f"\n  ['{name}', '{hashed}']," for name, hashed in listed)
    sealed, lists = re.subn(r"^const siteFiles = \[\];$", f"const siteFiles = [{entries}\n];", template, flags=re.M)
    sealed, versions = re.subn(r"^const siteVersion = '';$", f"const siteVersion = '{version}';", sealed, flags=re.M)
    if lists != 1 or versions != 1:
        fail(f"{TEMPLATE} lacks its lines for the site's files and version")
    write_if_changed(site / SERVICE_WORKER, sealed.encode())
    return version


def make_site(build, site, zip_path, page_files):
    site_files = sorted(set(page_files + PROGRAM_FILES))
    if SERVICE_WORKER not in site_files:
        fail(f"the page's files lack {SERVICE_WORKER}")
    missing = [name for name in site_files if not (build / name).is_file()]
    if missing:
        fail(f"{build} lacks {', '.join(missing)}")
    fresh = site.with_name(site.name + ".partial")
    shutil.rmtree(fresh, ignore_errors=True)
    fresh.mkdir(parents=True)
    for name in site_files:
        shutil.copyfile(build / name, fresh / name)
    version = seal(fresh)
    shutil.rmtree(site, ignore_errors=True)
    os.replace(fresh, site)

    top = zip_path.name.removesuffix(".zip")
    partial = zip_path.with_name(zip_path.name + ".partial")
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name in site_files:
            entry = zipfile.ZipInfo(f"{top}/{name}", ZIP_TIME)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.external_attr = 0o644 << 16
            archive.writestr(entry, (site / name).read_bytes())
    os.replace(partial, zip_path)
    print(f"make_web_site: {site} (cache {version}) and {zip_path}")


def main():
    command, arguments = (sys.argv[1], sys.argv[2:]) if len(sys.argv) > 1 else ("", [])
    if command == "icons" and len(arguments) == 1:
        make_web_icons(Path(arguments[0]))
    elif command == "site" and len(arguments) > 3:
        make_site(Path(arguments[0]), Path(arguments[1]), Path(arguments[2]), arguments[3:])
    elif command == "seal" and len(arguments) == 1:
        print(seal(Path(arguments[0])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
