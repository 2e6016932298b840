#include "platform/text/windows1252.h"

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
