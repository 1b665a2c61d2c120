#!/usr/bin/env python3
"""Draws the program's own pictures: the about box picture (about.bmp, 90 x 75,
16 bits per pixel) and the program icon (ormel-32/64/128.png): a pink worm in
a tunnel dug through dirt. Uses only the standard library; run it from this
folder and commit the results."""
import math
import struct
import zlib

SAMPLES = 4  # per axis, for smooth edges


def noise(x, y):
    """A fixed pseudo-random value in [0, 1) for integer cell (x, y)."""
    h = (x * 374761393 + y * 668265263) & 0xFFFFFFFF
    h = ((h ^ (h >> 13)) * 1274126177) & 0xFFFFFFFF
    return ((h ^ (h >> 16)) & 0xFFFF) / 65536.0


def worm_points(x0, y0, length, amp, waves, n=64):
    return [(x0 + length * t, y0 + amp * math.sin(2 * math.pi * waves * t), t)
            for t in (i / (n - 1) for i in range(n))]


def worm_distance(px, py, pts, radius):
    """Signed distance to the worm body (negative inside) and the t along it."""
    best, best_t = 1e9, 0.0
    for (x, y, t) in pts:
        r = radius * (0.55 + 0.45 * min(1.0, t * 3.0))  # thinner tail
        d = math.hypot(px - x, py - y) - r
        if d < best:
            best, best_t = d, t
    return best, best_t


def blend(a, b, k):
    return tuple(a[i] + (b[i] - a[i]) * k for i in range(3))


def scene(u, v, grain, tunnel_top, tunnel_bottom, pts, radius, head, eye_r):
    """Colour (r, g, b) at unit coordinates (u, v)."""
    # Dirt with speckles; the grain gives its cell size.
    cell = noise(int(u * grain), int(v * grain))
    dirt = blend((150, 96, 52), (112, 68, 36), cell)
    if noise(int(u * grain) + 7, int(v * grain) + 3) > 0.93:
        dirt = (128, 128, 136)  # a stone
    colour = dirt
    # The tunnel: a wavy band of dark background.
    wave = 0.03 * math.sin(u * 9.0)
    if tunnel_top + wave < v < tunnel_bottom + wave:
        shade = noise(int(u * grain * 0.5) + 11, int(v * grain * 0.5) + 5)
        colour = blend((52, 34, 22), (70, 46, 30), shade)
    # The worm.
    d, t = worm_distance(u, v, pts, radius)
    if d < 0:
        depth = min(1.0, -d / radius)
        body = blend((214, 92, 124), (250, 170, 190), depth)
        if d > -0.012:
            body = (110, 36, 58)  # outline
        elif int(t * 14) % 2 == 0 and depth < 0.7:
            body = blend(body, (190, 76, 108), 0.35)  # segments
        colour = body
    # The eye on the head.
    ex, ey = head
    de = math.hypot(u - ex, v - ey)
    if de < eye_r:
        colour = (255, 255, 255) if de > eye_r * 0.5 else (0, 0, 0)
    return colour


def render(width, height, grain, rounded):
    pts = worm_points(0.16, 0.56, 0.66, 0.07, 1.1)
    radius = 0.085
    hx, hy, _ = pts[-1]
    head = (hx - 0.02, hy - 0.03)
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            acc = [0.0, 0.0, 0.0]
            cover = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    u = (x + (sx + 0.5) / SAMPLES) / width
                    v = (y + (sy + 0.5) / SAMPLES) / height
                    if rounded and not inside_rounded(u, v, 0.16):
                        continue
                    c = scene(u, v, grain, 0.40, 0.72, pts, radius, head, 0.03)
                    for i in range(3):
                        acc[i] += c[i]
                    cover += 1
            if cover:
                row.append(tuple(int(round(a / cover)) for a in acc) +
                           (int(round(255 * cover / SAMPLES ** 2)),))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def inside_rounded(u, v, r):
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    return math.hypot(u - cx, v - cy) <= r


def write_bmp16(path, pixels):
    """An uncompressed BMP of 16 bits per pixel (5-5-5), rows bottom-up."""
    height, width = len(pixels), len(pixels[0])
    stride = (width * 2 + 3) & ~3
    data = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for (r, g, b, _) in row:
            line += struct.pack('<H', ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))
        line += b'\0' * (stride - len(line))
        data += line
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 16, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def write_png(path, pixels):
    height, width = len(pixels), len(pixels[0])
    raw = b''.join(b'\0' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, body):
        return (struct.pack('>I', len(body)) + kind + body +
                struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF))

    ihdr = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) +
                chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


if __name__ == '__main__':
    write_bmp16('about.bmp', render(90, 75, 30, rounded=False))
    for size in (32, 64, 128):
        write_png('ormel-%d.png' % size, render(size, size, max(8, size // 3), rounded=True))
