#!/usr/bin/env python3
"""Small containers that promise far more than they hold. Each must be refused (or read) in
bounded memory and time without any password. Run from this folder: python3 make_hostile.py"""
import lzma
import os
import struct

MARKER = b"BLOCKCHAIN_DATA_START\n"
PART = bytes(16 + 12 + 16)  # salt, nonce, empty ciphertext, tag: never opens
BLOCK = (b'{"timestamp":"2026-01-01 00:00:00.000000+00:00","data":"","previous_hash":"",'
         b'"operation_type":"","file_hash":"","user":"","memo":"","hash":""}')


def xz(data):
    return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64, preset=9)


def chain_of_blocks(count):
    # Streamed into the compressor: the text itself is never whole in memory here either.
    c = lzma.LZMACompressor(format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64, preset=9)
    out = [c.compress(PART + MARKER + b"[")]
    piece = b",".join([BLOCK] * 1000)
    for i in range(count // 1000):
        out.append(c.compress((b"," if i else b"") + piece))
    out.append(c.compress(b"]"))
    out.append(c.flush())
    return b"".join(out)


def wav(xz_bytes, claimed):
    samples = b"".join(bytes((0, b ^ 0x80)) for b in xz_bytes)
    header = (b"RIFF" + struct.pack("<I", min(36 + claimed, 0xFFFFFFFF)) + b"WAVEfmt " +
              struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16) + b"data" +
              struct.pack("<I", claimed))
    return header + samples


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)
    print(f"{name}: {len(data)} bytes")


write("chain_of_two_million_blocks.vqel", chain_of_blocks(2_000_000))
write("chain_text_of_a_gigabyte.vqel",
      xz(PART + MARKER + b"[" + b" " * (1 << 30) + b"]"))
write("part_of_a_gigabyte_without_marker.vqel", xz(bytes(1 << 30)))
write("wav_header_claiming_4gib.vqelwav",
      wav(xz(PART + MARKER + b"[]"), 0xFFFFFFF0))
