#include "title_match.h"

#include <array>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Windows-1252 differs from Latin-1 only in 0x80-0x9F; its five holes stay as they are.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Folds ASCII and the Latin-1 letters, the characters that window titles of
// our programs and the ANSI code page have in common.
char32_t FoldCase(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + (U'a' - U'A');
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    switch (c) {
    case 0x0160: return 0x0161;
    case 0x0152: return 0x0153;
    case 0x017D: return 0x017E;
    case 0x0178: return 0x00FF;
    default: return c;
    }
}

// Decodes one UTF-8 sequence at bytes[i], advancing i; overlong forms,
// surrogates and truncated sequences give U+FFFD.
char32_t NextUtf8(std::string_view bytes, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(bytes[i++]);
    if (lead < 0x80)
        return lead;
    int trailing = 0;
    char32_t c = 0;
    char32_t smallest = 0;
    if ((lead & 0xE0) == 0xC0) {
        trailing = 1, c = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        trailing = 2, c = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        trailing = 3, c = lead & 0x07, smallest = 0x10000;
    } else {
        return kReplacement;
    }
    for (int n = 0; n < trailing; ++n) {
        if (i >= bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (static_cast<unsigned char>(bytes[i++]) & 0x3F);
    }
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kReplacement;
    return c;
}

}  // namespace

std::u32string FoldedFromWindows1252(std::string_view bytes)
{
    std::u32string folded;
    folded.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        const char32_t c = (b >= 0x80 && b <= 0x9F) ? kWindows1252High[b - 0x80] : b;
        folded.push_back(FoldCase(c));
    }
    return folded;
}

std::u32string FoldedFromUtf8(std::string_view bytes)
{
    std::u32string folded;
    folded.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();)
        folded.push_back(FoldCase(NextUtf8(bytes, i)));
    return folded;
}

std::u32string FoldedFromLatin1(std::string_view bytes)
{
    std::u32string folded;
    folded.reserve(bytes.size());
    for (const char byte : bytes)
        folded.push_back(FoldCase(static_cast<unsigned char>(byte)));
    return folded;
}
