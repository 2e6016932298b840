/*
 * Converts names between UTF-16, Windows-1252 and one internal byte form. A name whose characters
 * all have a Windows-1252 byte is held as those bytes; otherwise it is held as UTF-8 behind a NUL
 * mark. The first byte thus tells WideOfName and AnsiOfName which decoding to use. Unpaired
 * surrogates make NameOfWide return nothing, while malformed UTF-8 turns into replacement
 * characters.
 */
#include "platform/dde/dde_wide_names.h"

#include "platform/text/windows1252_code_page.h"

namespace dde {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr char kWideMark = '\0';

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        out += char16_t(0xD800 + ((c - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

// The length of the UTF-8 sequence that a byte leads, its bits of the code point, and the least
// code point of that length; 0 for a byte that leads none.
struct Lead {
    int length;
    char32_t bits;
    char32_t least;
};

// 0xC0 and 0xC1 could lead only overlong forms, and 0xF5 upwards only values above 0x10FFFF, so
// they lead nothing, like the continuation bytes 0x80 to 0xBF.
Lead LeadOf(unsigned char byte)
{
    if (byte < 0x80)
        return {1, byte, 0};
    if (byte >= 0xC2 && byte < 0xE0)
        return {2, char32_t(byte & 0x1F), 0x80};
    if (byte >= 0xE0 && byte < 0xF0)
        return {3, char32_t(byte & 0x0F), 0x800};
    if (byte >= 0xF0 && byte < 0xF5)
        return {4, char32_t(byte & 0x07), 0x10000};
    return {0, 0, 0};
}

// The code points of UTF-8 bytes; each malformed, overlong or surrogate sequence is U+FFFD.
std::u32string DecodeUtf8(std::string_view bytes)
{
    std::u32string characters;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Lead lead = LeadOf(static_cast<unsigned char>(bytes[i]));
        const auto length = std::size_t(lead.length);
        char32_t c = lead.bits;
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // The least value catches overlong forms: E0 80 80 gives 0, which is under 0x800.
        valid = valid && c >= lead.least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        characters += valid ? c : kReplacement;
        // A bad sequence costs one byte, so decoding picks up at the next: E2 82 41 gives U+FFFD
        // twice and then "A".
        i += valid ? length : 1;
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
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The increment consumes the low half,
        // so a low surrogate met at the top of the loop has no partner.
        characters += 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    std::string bytes;
    for (const char32_t c : characters) {
        const std::optional<char> byte = Windows1252Byte(c);
        if (!byte)
            break;
        bytes += *byte;
    }
    // Equal lengths mean that the loop above did not stop early. One character without a byte
    // makes the whole name wide: "a" and U+0416 become 00 61 D0 96.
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
        for (const char32_t c : DecodeUtf8(name.substr(1)))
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
    // A character outside the code page becomes a single question mark, even if it took two UTF-16
    // units.
    for (const char32_t c : DecodeUtf8(name.substr(1)))
        bytes += Windows1252Byte(c).value_or('?');
    return bytes;
}

}  // namespace dde
