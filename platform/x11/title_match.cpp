/*
 * Brings titles in three encodings to one form, case-folded UTF-32, so that two titles match when
 * their strings are equal. The three converters differ only in decoding: a table for Windows-1252,
 * NextUtf8 for UTF-8, and the byte's own value for Latin-1. Each character then goes through the
 * same FoldCase, and no state is kept between calls.
 */
#include "title_match.h"

#include "platform/text/windows1252.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Folds ASCII and the Latin-1 letters, the characters that window titles of
// our programs and the ANSI code page have in common.
char32_t FoldCase(char32_t c)
{
    if (c >= U'A' && c <= U'Z')
        return c + (U'a' - U'A');
    // 0xD7 is the multiplication sign amid the capitals, and 0xDF has no capital here, so neither
    // is moved; 0xC4 becomes 0xE4.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    // Windows-1252 letters beyond Latin-1 have no common distance to their small forms: 0x0178
    // even folds back into Latin-1.
    switch (c) {
    case 0x0160:
        return 0x0161;
    case 0x0152:
        return 0x0153;
    case 0x017D:
        return 0x017E;
    case 0x0178:
        return 0x00FF;
    default:
        return c;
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
        // The byte that breaks a sequence is not consumed and starts the next character: C3 41
        // gives U+FFFD, then 'a' after folding.
        if (i >= bytes.size() || (static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80)
            return kReplacement;
        c = (c << 6) | (static_cast<unsigned char>(bytes[i++]) & 0x3F);
    }
    // The bytes C0 80 decode to 0, below the smallest value 0x80 for two bytes, and are refused as
    // overlong.
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kReplacement;
    return c;
}

}  // namespace

std::u32string FoldedFromWindows1252(std::string_view bytes)
{
    std::u32string folded;
    folded.reserve(bytes.size());
    for (const char byte : bytes)
        folded.push_back(FoldCase(Windows1252CodePoint(static_cast<unsigned char>(byte))));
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
