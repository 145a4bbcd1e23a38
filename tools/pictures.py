#!/usr/bin/env python3
"""The README's pictures, taken from the real program: each session below is
typed into build/jivex in an 80x25 terminal emulator (build/bench/
screen_capture), and the screen it shows is drawn as a VGA text screen would
show it, 9x16 cells in the VGA colours, into doc/terminal/*.png.

    tools/pictures.py [--build DIR] [--out DIR]

The glyphs come from the Linux console's 8x16 font (Debian console-data), read
by the page's own converter (src/web/font_from_psf.mjs, so Node.js is needed);
the colours from the program's own tables.
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

FONT = "/usr/share/consolefonts/default8x16.psf.gz"

# Each picture: its file name and the steps typed and waited for.
PICTURES = [
    ("prompt", ["wait:[C:\\]",
                "keys:ver\\r", "wait:tested on nobody.",
                "keys:dir a:\\r", "wait:Are you absolutely sure?", "keys:y", "wait:escaped",
                "keys:exit\\r", "wait:Where to?",
                "keys:mem\\r", "wait:Peekwell",
                "keys:format a:", "settle:300"]),
    ("pick-list", ["wait:[C:\\]", "keys:\\eOP", "wait:HELP",
                   "keys:\\e[B\\e[B\\e[B\\e[B", "settle:300"]),
    ("catalogue", ["wait:[C:\\]", "keys:\\eOQ", "settle:500"]),
    ("cls", ["wait:[C:\\]", "keys:cls\\r", "settle:500"]),
]

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def source_table(path, name):
    """The numbers of the table `name` in one of the program's source files."""
    with open(os.path.join(ROOT, path)) as f:
        found = re.search(r"\b%s\[\d*\] = \{([^}]*)\}" % name, f.read())
    if not found:
        sys.exit("pictures: no table %s in %s" % (name, path))
    return [int(n, 0) for n in re.findall(r"0[xX][0-9a-fA-F]+|\d+", found.group(1))]


# The VGA's sixteen colours, and the tables the terminal host draws them
# with: the 256-colour palette's entries nearest them (the cube's shades),
# so that a cell's colour index leads back to the VGA colour it stands for,
# and the ANSI order of the first eight.
VGA = [(c >> 16, c >> 8 & 0xFF, c & 0xFF) for c in source_table("src/console/pc.h", "vga_palette")]
PAINTER = "src/terminal/screen_painter.cpp"
VGA_IN_XTERM_256 = source_table(PAINTER, "vga_in_xterm_256")
VGA_IN_ANSI = source_table(PAINTER, "vga_in_ansi")


def xterm_rgb(index):
    if index < 16:
        # The terminal's own sixteen, drawn as the VGA's (either order is
        # the other with 1 and 4, 3 and 6 swapped).
        return VGA[VGA_IN_ANSI[index & 7] + (index & 8)]
    if index < 232:
        index -= 16
        level = [0, 95, 135, 175, 215, 255]
        return (level[index // 36], level[index // 6 % 6], level[index % 6])
    grey = 8 + (index - 232) * 10
    return (grey, grey, grey)


def colour(index, default):
    if index < 0:
        return VGA[default]
    if index in VGA_IN_XTERM_256:
        return VGA[VGA_IN_XTERM_256.index(index)]
    return xterm_rgb(index)


def load_font(path):
    """{code point: 16 rows of 8 bits}, as the page's font converter reads
    the console font."""
    with tempfile.TemporaryDirectory() as scratch:
        converted = os.path.join(scratch, "font.fnt")
        subprocess.run(["node", os.path.join(ROOT, "src/web/font_from_psf.mjs"), path, converted],
                       check=True)
        with open(converted, "rb") as f:
            data = f.read()
    # Records of a little-endian code point and the glyph's 16 rows.
    font = {}
    for at in range(0, len(data) - 19, 20):
        (code_point,) = struct.unpack_from("<I", data, at)
        font[code_point] = data[at + 4: at + 20]
    return font, 16


def render(screen, font, height, path):
    """Writes the screen as a palette PNG, 9 pixels a cell across: the ninth
    column repeats the eighth for the line-drawing glyphs, as on the VGA."""
    columns, rows = screen["columns"], screen["rows"]
    width = 9
    palette, pixels = [], []

    def index_of(rgb):
        if rgb not in palette:
            palette.append(rgb)
        return palette.index(rgb)

    blank = font.get(0x20)
    cursor = screen["cursor"]
    for y in range(rows):
        lines = [bytearray() for _ in range(height)]
        for x in range(columns):
            cp, fg, bg = screen["cells"][y][x]
            ink, paper = index_of(colour(fg, 7)), index_of(colour(bg, 0))
            glyph = font.get(cp, blank)
            line_drawing = 0x2500 <= cp <= 0x259F
            for r in range(height):
                bits = glyph[r]
                row = [ink if bits & (0x80 >> b) else paper for b in range(8)]
                row.append(row[7] if line_drawing else paper)
                if cursor["visible"] and (x + 1, y + 1) == (cursor["x"], cursor["y"]):
                    # The terminal's cursor, in the cell's foreground colour.
                    if cursor["shape"] == "block" or r >= height - 2:
                        row = [ink] * width
                lines[r] += bytes(row)
        pixels += lines
    raw = b"".join(b"\x00" + bytes(line) for line in pixels)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", columns * width, rows * height, 8, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(rgb) for rgb in palette))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--out", default="doc/terminal")
    args = parser.parse_args()
    jivex = os.path.abspath(os.path.join(args.build, "jivex"))
    capture = os.path.abspath(os.path.join(args.build, "bench", "screen_capture"))
    font, height = load_font(FONT)
    os.makedirs(args.out, exist_ok=True)
    # An empty directory as drive C:, so that no picture shows the builder's files.
    with tempfile.TemporaryDirectory() as drive, tempfile.TemporaryDirectory() as scratch:
        for name, steps in PICTURES:
            dump = os.path.join(scratch, "screen.json")
            subprocess.run([capture, jivex] + steps + ["dump:" + dump], check=True, cwd=drive)
            with open(dump) as f:
                screen = json.load(f)
            path = os.path.join(args.out, name + ".png")
            render(screen, font, height, path)
            print("pictures: %s, %d bytes" % (path, os.path.getsize(path)))


if __name__ == "__main__":
    main()
