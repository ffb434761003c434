"""Card files built byte by byte for the Python tests and benchmarks, so that
the fixtures do not come from the code under test: the twin of
tests/support/card_bytes.h, with the same calls.

    CardBytes().signature().window(1, 1, 40, 5, 21).string(1, 1, b"Name", 20) \
        .end_fields().cards(1, 21).string_value(b"Lee", 21).bytes()
"""

import math
import struct

SIGNATURE = bytes([0x66, 0x38, 0x29, 0x10])


class CardBytes:
    def __init__(self):
        self._out = bytearray()

    def u8(self, value):
        self._out.append(value & 0xFF)
        return self

    def i16(self, value):
        self._out += struct.pack("<H", value & 0xFFFF)
        return self

    def i32(self, value):
        self._out += struct.pack("<I", value & 0xFFFFFFFF)
        return self

    def raw(self, data):
        self._out += bytes(data)
        return self

    def text(self, text):
        """A length byte and the characters (CP437 bytes)."""
        return self.u8(len(text)).raw(text)

    def string_value(self, text, size):
        """A string value of `size` bytes: the length byte, the text, zeros."""
        return self.text(text).raw(bytes(size - 1 - len(text)))

    def real_value(self, value):
        """The 6-byte real: exponent byte (biased by 129), then 39 bits of
        fraction and the sign, least significant byte first."""
        if value == 0:
            return self.raw(bytes(6))
        m, e = math.frexp(abs(value))
        fraction = int((2 * m - 1) * 2**39)
        mantissa = fraction | ((1 << 39) if value < 0 else 0)
        return self.u8(e + 128).raw(mantissa.to_bytes(5, "little"))

    def signature(self):
        return self.raw(SIGNATURE)

    def window(self, x1, y1, x2, y2, size):
        return self.i16(x1).i16(y1).i16(x2).i16(y2).i16(size)

    def string(self, x, y, title, length):
        return self.i16(1).i16(x).i16(y).i16(length + 1).text(title).i16(length)

    def integer(self, kind, x, y, title, length, low, high):
        """kind 2: integer, 3: padded."""
        return self.i16(kind).i16(x).i16(y).i16(4).text(title).i16(length).i32(low).i32(high)

    def real(self, x, y, title, length, decimals):
        return self.i16(4).i16(x).i16(y).i16(6).text(title).i16(length).i16(decimals)

    def slider(self, x, y, title, low, high, delta):
        return self.i16(5).i16(x).i16(y).i16(2).text(title).i16(low).i16(high).i16(delta)

    def end_fields(self):
        return self.i16(0)

    def cards(self, count, record_size):
        return self.i16(count).i16(record_size)

    def bytes(self):
        return bytes(self._out)
