#!/usr/bin/env python3
"""Writes the seed corpus: valid and malformed wave headers, as corpus/*.bin."""
import os, struct, math

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "corpus")
os.makedirs(out, exist_ok=True)

def fmt(tag=1, ch=2, rate=44100, bits=16, extra=b""):
    align = ch * bits // 8
    body = struct.pack("<HHIIHH", tag, ch, rate, rate * align, align, bits) + extra
    return b"fmt " + struct.pack("<I", len(body)) + body

def wave(chunks, riff=None):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body) if riff is None else riff) + body

def data(payload, size=None):
    return b"data" + struct.pack("<I", len(payload) if size is None else size) + payload

tone16 = b"".join(struct.pack("<hh", int(9000 * math.sin(i / 7)), int(-7000 * math.sin(i / 5)))
                  for i in range(3000))
tone8 = bytes(int(128 + 90 * math.sin(i / 3)) for i in range(4000))
cases = {
    "stereo16": wave([fmt(), data(tone16)]),
    "mono8_11025": wave([fmt(ch=1, rate=11025, bits=8), data(tone8)]),
    "mono16_22050": wave([fmt(ch=1, rate=22050), data(tone16)]),
    "stereo8": wave([fmt(bits=8), data(tone8)]),
    "empty": b"",
    "short": b"RIFF\x10\0\0\0WAVEfmt ",
    "header_only": wave([fmt(), data(b"")]),
    "odd_length": wave([fmt(ch=1), data(tone16[:1001])]),
    "zero_sizes": wave([fmt(), data(tone16, size=0)], riff=0),
    "huge_sizes": wave([fmt(), data(tone16[:400], size=0xFFFFFFF0)], riff=0xFFFFFFFF),
    "zero_channels": wave([fmt(ch=0), data(tone16[:64])]),
    "three_channels": wave([fmt(ch=3), data(tone16[:96])]),
    "bits12": wave([fmt(bits=12), data(tone16[:96])]),
    "bits24": wave([fmt(bits=24), data(tone16[:96])]),
    "bits32": wave([fmt(bits=32), data(tone16[:96])]),
    "fmt18": wave([fmt(extra=b"\0\0"), data(tone16[:400])]),
    "fmt40_extensible": wave([fmt(tag=0xFFFE, extra=struct.pack("<HHI", 22, 16, 3) + b"\0" * 16),
                              data(tone16[:400])]),
    "list_before_data": wave([fmt(), b"LIST" + struct.pack("<I", 4) + b"INFO", data(tone16[:400])]),
    "rate48000": wave([fmt(rate=48000), data(tone16[:400])]),
    "float": wave([fmt(tag=3, bits=32), data(tone16[:400])]),
    "trailing_chunk": wave([fmt(), data(tone16[:400]), b"junk" + struct.pack("<I", 8) + b"x" * 8]),
    "full_scale": wave([fmt(), data(struct.pack("<hh", 32767, -32768) * 500)]),
}
for name, blob in cases.items():
    with open(os.path.join(out, name + ".bin"), "wb") as f:
        f.write(blob)
print(len(cases), "seeds")
