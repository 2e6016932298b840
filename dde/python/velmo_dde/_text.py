"""Text as the clipboard formats carry it: CF_TEXT as Windows-1252, CF_UNICODETEXT as UTF-16LE,
each ended by a NUL. Nothing is ever replaced: a character that the format cannot carry raises."""

from __future__ import annotations

import codecs

CF_TEXT = 1
CF_UNICODETEXT = 13

Data = str | bytes | bytearray | memoryview


def _windows1252_table() -> str:
    # The five bytes that Windows-1252 leaves undefined stand for the C1 controls of the same
    # value, as in the rest of the project: every byte has exactly one character and back.
    def character(byte: int) -> str:
        try:
            return bytes([byte]).decode("cp1252")
        except UnicodeDecodeError:
            return chr(byte)
    return "".join(character(byte) for byte in range(256))


_DECODING = _windows1252_table()
_ENCODING = codecs.charmap_build(_DECODING)


def to_windows1252(text: str) -> bytes:
    """text's Windows-1252 bytes; UnicodeEncodeError for a character that has none."""
    try:
        return codecs.charmap_encode(text, "strict", _ENCODING)[0]
    except UnicodeEncodeError as error:
        raise UnicodeEncodeError("windows-1252", text, error.start, error.end,
                                 "CF_TEXT carries Windows-1252 only") from None


def from_windows1252(data: bytes) -> str:
    return codecs.charmap_decode(data, "strict", _DECODING)[0]


def encode(value: Data, format: int, what: str = "text") -> bytes:
    """The bytes that carry value in format: bytes as they are, text with its NUL.

    A NUL inside the text ends it early at the partner, so it is refused with the rest that the
    format cannot carry (ValueError; UnicodeEncodeError is one).
    """
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value)
    if not isinstance(value, str):
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    if "\0" in value:
        raise ValueError(f"{what} holds a NUL, which ends a text early; give bytes to send one")
    if format == CF_TEXT:
        return to_windows1252(value) + b"\0"
    if format == CF_UNICODETEXT:
        # "strict" refuses a lone surrogate, which UTF-16 cannot carry either.
        return value.encode("utf-16-le") + b"\0\0"
    raise TypeError(f"text goes as CF_TEXT or CF_UNICODETEXT; give bytes for format {format}")


def decode(data: bytes, format: int) -> str:
    """The text of CF_TEXT or CF_UNICODETEXT data: its characters before the first NUL."""
    if format == CF_TEXT:
        return from_windows1252(data.split(b"\0", 1)[0])
    if format == CF_UNICODETEXT:
        return data[:_utf16_end(data)].decode("utf-16-le")
    raise ValueError(f"format {format} is not text; ask for bytes instead")


def _utf16_end(data: bytes) -> int:
    """Where the first NUL code unit starts; the length when there is none."""
    end = data.find(b"\0\0")
    while end >= 0 and end % 2 == 1:
        end = data.find(b"\0\0", end + 1)
    return len(data) if end < 0 else end


def is_text(format: int) -> bool:
    return format in (CF_TEXT, CF_UNICODETEXT)
