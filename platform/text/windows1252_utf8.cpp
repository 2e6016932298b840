#include "platform/text/windows1252_utf8.h"

namespace {

// The length of the sequence that lead begins and the bits it holds; 0 for no lead byte.
int SequenceLength(unsigned char lead, char32_t& point)
{
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        point = lead & 0x1F;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        point = lead & 0x0F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        point = lead & 0x07;
        return 4;
    }
    return 0;
}

}  // namespace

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
    // The smallest code point of each length: a smaller one is an overlong form.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::u32string points;
    points.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t point = 0;
        const int length = SequenceLength(static_cast<unsigned char>(utf8[at]), point);
        if (length == 0 || at + std::size_t(length) > utf8.size())
            return std::nullopt;
        for (int next = 1; next < length; ++next) {
            const auto byte = static_cast<unsigned char>(utf8[at + std::size_t(next)]);
            if ((byte & 0xC0) != 0x80)
                return std::nullopt;
            point = (point << 6) | (byte & 0x3F);
        }
        if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return std::nullopt;
        points += point;
        at += std::size_t(length);
    }
    return points;
}

void AppendUtf8(std::string& utf8, char32_t point)
{
    if (point < 0x80) {
        utf8 += char(point);
    } else if (point < 0x800) {
        utf8 += char(0xC0 | (point >> 6));
        utf8 += char(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        utf8 += char(0xE0 | (point >> 12));
        utf8 += char(0x80 | ((point >> 6) & 0x3F));
        utf8 += char(0x80 | (point & 0x3F));
    } else {
        utf8 += char(0xF0 | (point >> 18));
        utf8 += char(0x80 | ((point >> 12) & 0x3F));
        utf8 += char(0x80 | ((point >> 6) & 0x3F));
        utf8 += char(0x80 | (point & 0x3F));
    }
}
