/*
 * Converts between UTF-16 text and Windows-1252 bytes, with one table serving both directions:
 * Windows1252CodePoint indexes it and ByteOf searches it.
 */
#include "platform/text/windows1252.h"

#include <array>

namespace {

// Code points of the bytes 0x80-0x9F; every other byte is the code point of its own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::optional<char> ByteOf(QChar character)
{
    const char16_t code = character.unicode();
    // The gap from 0x80 to 0x9F is left to the table: U+20AC is at index 0 and gives byte 0x80,
    // whereas U+0080 is not in it and has no byte.
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF))
        return char(code);
    for (std::size_t index = 0; index < kHighControls.size(); ++index) {
        if (kHighControls[index] == code)
            return char(0x80 + index);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ToWindows1252(const QString& text)
{
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    for (const QChar character : text) {
        const std::optional<char> byte = ByteOf(character);
        // One character without a byte fails the whole text. One outside the 16-bit range comes as
        // two surrogates, which have none.
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

QString FromWindows1252(std::string_view bytes)
{
    QString text;
    text.reserve(qsizetype(bytes.size()));
    // Without the cast, a byte such as 0xE9 would be negative where char is signed.
    for (const char byte : bytes)
        text.append(QChar(Windows1252CodePoint(static_cast<unsigned char>(byte))));
    return text;
}

bool HasWindows1252Byte(QChar character)
{
    return ByteOf(character).has_value();
}

char16_t Windows1252CodePoint(unsigned char byte)
{
    return (byte >= 0x80 && byte < 0xA0) ? kHighControls[byte - 0x80] : char16_t(byte);
}
