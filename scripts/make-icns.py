"""Writes an Apple icon file from PNG images of 128, 256 and 512 pixels."""
import struct
import sys

# Element types holding PNG data, by edge length.
TYPES = {128: b"ic07", 256: b"ic08", 512: b"ic09"}


def png_size(data: bytes) -> int:
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit("not a PNG file")
    width, height = struct.unpack(">II", data[16:24])
    if width != height or width not in TYPES:
        raise SystemExit(f"unsupported icon size {width}x{height}")
    return width


def main() -> None:
    out, *inputs = sys.argv[1:]
    elements = b""
    for path in inputs:
        data = open(path, "rb").read()
        elements += TYPES[png_size(data)] + struct.pack(">I", len(data) + 8) + data
    with open(out, "wb") as f:
        f.write(b"icns" + struct.pack(">I", len(elements) + 8) + elements)


if __name__ == "__main__":
    main()
