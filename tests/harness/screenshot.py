"""Turns an X window dump (xwd, ZPixmap, 24/32 bits) into PNG bytes, stdlib only."""

import struct
import zlib


def _png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


def parse_xwd(data):
    """(width, height, rows of RGB bytes) from an xwd dump."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if bits_per_pixel not in (24, 32):
        raise ValueError(f"unsupported xwd pixel size {bits_per_pixel}")
    step = bits_per_pixel // 8
    offset = header_size + ncolors * 12
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        rgb = bytearray(width * 3)
        if byte_order == 0:  # LSBFirst: B G R (X)
            rgb[0::3] = line[2::step]
            rgb[1::3] = line[1::step]
            rgb[2::3] = line[0::step]
        else:  # MSBFirst: (X) R G B
            first = step - 3
            rgb[0::3] = line[first::step]
            rgb[1::3] = line[first + 1::step]
            rgb[2::3] = line[first + 2::step]
        rows.append(bytes(rgb))
    return width, height, rows


def xwd_to_png(data):
    width, height, rows = parse_xwd(data)
    return _png(width, height, rows)


def pixel(rows, x, y):
    row = rows[y]
    return tuple(row[x * 3: x * 3 + 3])


def drawn_pixels(data):
    """How many pixels of a 32-bit window dump (xwd -id of a window with an alpha channel)
    carry any alpha, that is what the window has drawn rather than left transparent."""
    fields = struct.unpack(">25I", data[:100])
    header_size, depth, width, height = fields[0], fields[3], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    if depth != 32 or bits_per_pixel != 32:
        raise ValueError(f"not a 32-bit window dump (depth {depth}, {bits_per_pixel} bits a pixel)")
    offset = header_size + fields[19] * 12
    alpha = 3 if byte_order == 0 else 0  # LSBFirst: B G R A; MSBFirst: A R G B
    count = 0
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * 4]
        count += sum(1 for value in line[alpha::4] if value)
    return count


def count_unlike(rows, box, colour):
    """How many pixels inside box = (x, y, width, height) of a parsed screen differ from the
    RGB colour."""
    x, y, width, height = box
    wanted = bytes(colour)
    count = 0
    for row in rows[y:y + height]:
        line = row[x * 3:(x + width) * 3]
        count += sum(1 for index in range(0, len(line), 3) if line[index:index + 3] != wanted)
    return count


def read_box(path, box):
    """The RGB rows of box = (x, y, width, height) of the xwd picture in the file at `path`,
    reading only those rows: fast enough to look at a frame buffer many times a second."""
    x, y, width, height = box
    with open(path, "rb") as handle:
        fields = struct.unpack(">25I", handle.read(100))
        header_size, byte_order, bits_per_pixel, bytes_per_line = fields[0], fields[7], fields[11], fields[12]
        if bits_per_pixel != 32:
            raise ValueError(f"unsupported frame buffer pixel size {bits_per_pixel}")
        offset = header_size + fields[19] * 12
        rows = []
        for row in range(y, y + height):
            handle.seek(offset + row * bytes_per_line + x * 4)
            line = handle.read(width * 4)
            rgb = bytearray(width * 3)
            if byte_order == 0:  # B G R X
                rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
            else:  # X R G B
                rgb[0::3], rgb[1::3], rgb[2::3] = line[1::4], line[2::4], line[3::4]
            rows.append(bytes(rgb))
    return rows
