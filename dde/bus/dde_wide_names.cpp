/*
 * Turns UTF-16 text into the byte string a name is kept as, and back into UTF-16 or Windows-1252.
 * NameOfWide tries the code page first and falls back to marked UTF-8; WideOfName and AnsiOfName
 * look for that mark to choose how to decode.
 */
#include "dde/bus/dde_wide_names.h"

#include "platform/text/utf8.h"
#include "platform/text/windows1252_code_page.h"

namespace dde {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kWideMark = '\0';

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its low ten,
        // 0x200, give 0xDE00.
        out += char16_t(0xD800 + ((c - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

// The code points of UTF-8 bytes; each malformed, overlong or surrogate sequence is U+FFFD.
std::u32string CharactersOfUtf8(std::string_view bytes)
{
    std::u32string characters;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const std::size_t length = ReadUtf8(bytes, i, c);
        characters += length > 0 ? c : kReplacement;
        // A failed read still moves on one byte, so the loop ends and decoding can resume after
        // the bad byte.
        i += length > 0 ? length : 1;
    }
    return characters;
}

bool IsWideForm(std::string_view name)
{
    return !name.empty() && name.front() == kWideMark;
}

}  // namespace

std::optional<std::string> NameOfWide(std::u16string_view text)
{
    std::u32string characters;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return std::nullopt;
        if (unit < 0xD800 || unit > 0xDBFF) {
            characters += unit;
            continue;
        }
        if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF)
            return std::nullopt;
        // The increment consumes the low half, which the next round would otherwise refuse as a
        // lone surrogate.
        characters += 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    std::string bytes;
    for (const char32_t c : characters) {
        const std::optional<char> byte = Windows1252Byte(c);
        if (!byte)
            break;
        bytes += *byte;
    }
    // The loop stopped at the first character without a byte, so equal sizes mean that all were
    // converted; empty text gives an empty name.
    if (bytes.size() == characters.size())
        return bytes;
    std::string wide(1, kWideMark);
    for (const char32_t c : characters)
        AppendUtf8(wide, c);
    return wide;
}

std::u16string WideOfName(std::string_view name)
{
    std::u16string text;
    if (IsWideForm(name)) {
        for (const char32_t c : CharactersOfUtf8(name.substr(1)))
            AppendUtf16(text, c);
    } else {
        for (const char byte : name)
            text += Windows1252CodePoint(static_cast<unsigned char>(byte));
    }
    return text;
}

std::string AnsiOfName(std::string_view name)
{
    if (!IsWideForm(name))
        return std::string(name);
    std::string bytes;
    // Goes by code point, so a character beyond U+FFFF becomes one question mark, not two.
    for (const char32_t c : CharactersOfUtf8(name.substr(1)))
        bytes += Windows1252Byte(c).value_or('?');
    return bytes;
}

}  // namespace dde
