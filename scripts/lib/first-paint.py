#!/usr/bin/env python3
# Watches an X display from the moment a program is started until its window has settled, and
# prints when the window first showed more than its base colour and when it first showed what it
# finally shows (milliseconds from the start), as JSON. Frames are read with XGetImage through
# ctypes, so nothing beyond libX11 is needed.
#   first-paint.py DISPLAY SECONDS PROGRAM [ARG...]
import ctypes
import json
import os
import subprocess
import sys
import time

display_name, seconds, argv = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
x11 = ctypes.CDLL('libX11.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int),
                ('red_mask', ctypes.c_ulong), ('green_mask', ctypes.c_ulong),
                ('blue_mask', ctypes.c_ulong), ('obdata', ctypes.c_void_p),
                ('destroy_image', ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


dpy = x11.XOpenDisplay(display_name.encode())
if not dpy:
    sys.exit(f'first-paint: cannot open display {display_name}')
root = x11.XDefaultRootWindow(dpy)
W, H = 1200, 800  # the window's inner size, placed at the top left without a window manager
ZPIXMAP, ALL_PLANES = 2, 0xFFFFFFFF
BLANK = {0x000000, 0xF2EBDB}  # the empty root, the window's base colour


def colours(raw, stride):
    seen = set()
    for y in range(0, H, 8):
        row = raw[y * stride:(y + 1) * stride]
        for x in range(0, W * 4, 32):
            seen.add(int.from_bytes(row[x:x + 3], 'little'))
    return seen


start = time.monotonic()
proc = subprocess.Popen(argv, env={**os.environ, 'DISPLAY': display_name},
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
frames = []
while time.monotonic() - start < seconds:
    at = (time.monotonic() - start) * 1000
    img_p = x11.XGetImage(dpy, root, 0, 0, W, H, ALL_PLANES, ZPIXMAP)
    img = ctypes.cast(img_p, ctypes.POINTER(XImage)).contents
    stride = img.bytes_per_line
    raw = ctypes.string_at(img.data, stride * img.height)
    img.destroy_image(img_p)
    sub = b''.join(raw[y * stride:(y + 1) * stride][::32] for y in range(0, H, 8))
    frames.append((at, hash(sub), colours(raw, stride) - BLANK))
    time.sleep(0.01)
# The program and the web engine's processes it started.
os.killpg(proc.pid, 15)
try:
    proc.wait(5)
except subprocess.TimeoutExpired:
    os.killpg(proc.pid, 9)
time.sleep(0.3)

final = frames[-1][1]
first_paint = next((at for at, _, extra in frames if extra), None)
settled = None
for at, h, _ in reversed(frames):
    if h != final:
        break
    settled = at
print(json.dumps({'firstPaintMs': first_paint, 'settledMs': settled, 'frames': len(frames)}))
