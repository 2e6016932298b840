#include "platform/text/windows1252.h"

#include <algorithm>

std::optional<std::string> ToWindows1252(const QString& text)
{
    std::string bytes;
    bytes.reserve(std::size_t(text.size()));
    for (const QChar character : text) {
        const std::optional<char> byte = Windows1252Byte(character.unicode());
        if (!byte)
            return std::nullopt;
        bytes.push_back(*byte);
    }
    return bytes;
}

QString FromWindows1252(std::string_view bytes)
{
    // Windows-1252 is Latin-1 but for the bytes 0x80 to 0x9F; without them Qt's conversion of
    // Latin-1, many bytes at once, gives the same text.
    if (std::none_of(bytes.begin(), bytes.end(),
                     [](char byte) { return (static_cast<unsigned char>(byte) & 0xE0) == 0x80; }))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
    QString text;
    text.reserve(qsizetype(bytes.size()));
    for (const char byte : bytes)
        text.append(QChar(Windows1252CodePoint(static_cast<unsigned char>(byte))));
    return text;
}

bool HasWindows1252Byte(QChar character)
{
    return Windows1252Byte(character.unicode()).has_value();
}
