#include "platform/text/utf8.h"

namespace {

// The length of the sequence that lead begins and the bits it holds; 0 for no lead byte.
std::size_t SequenceLength(unsigned char lead, char32_t& point)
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

std::size_t ReadUtf8(std::string_view utf8, std::size_t at, char32_t& point)
{
    // The smallest code point of each length: a smaller one is an overlong form.
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const std::size_t length = SequenceLength(static_cast<unsigned char>(utf8[at]), point);
    if (length == 0 || at + length > utf8.size())
        return 0;
    for (std::size_t next = 1; next < length; ++next) {
        const auto byte = static_cast<unsigned char>(utf8[at + next]);
        if ((byte & 0xC0) != 0x80)
            return 0;
        point = (point << 6) | (byte & 0x3F);
    }
    if (point < kSmallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}
