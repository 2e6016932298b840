#include "platform/text/windows1252_utf8.h"

#include "platform/text/utf8.h"

std::string Windows1252ToUtf8(std::string_view bytes)
{
    std::string utf8;
    utf8.reserve(bytes.size());
    for (const char byte : bytes)
        AppendUtf8(utf8, Windows1252CodePoint(static_cast<unsigned char>(byte)));
    return utf8;
}

std::optional<std::u32string> DecodeUtf8(std::string_view utf8)
{
    std::u32string points;
    points.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t point = 0;
        const std::size_t length = ReadUtf8(utf8, at, point);
        if (length == 0)
            return std::nullopt;
        points += point;
        at += length;
    }
    return points;
}
