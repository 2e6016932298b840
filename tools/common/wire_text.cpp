#include "tools/common/wire_text.h"

#include "platform/text/escape_command.h"
#include "platform/text/windows1252_utf8.h"

#include <cstdio>

namespace {

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

void AppendHex(std::string& escaped, unsigned code)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", code);
    escaped += hex;
}

}  // namespace

std::optional<std::string> Utf8ToWire(std::string_view utf8, std::string& error)
{
    // A byte-order mark at the start says UTF-8, as editors and spreadsheets write it.
    if (utf8.starts_with(kByteOrderMark))
        utf8.remove_prefix(kByteOrderMark.size());
    const std::optional<std::u32string> points = DecodeUtf8(utf8);
    if (!points) {
        error = "not valid UTF-8";
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(points->size());
    for (const char32_t point : *points) {
        const std::optional<char> byte = Windows1252Byte(point);
        if (!byte) {
            std::string character;
            AppendUtf8(character, point);
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(point));
            error = "the character " + character + " (" + code + ") has no Windows-1252 byte";
            return std::nullopt;
        }
        bytes += *byte;
    }
    return bytes;
}

std::string WireToUtf8(std::string_view bytes)
{
    return Windows1252ToUtf8(bytes);
}

std::string EscapedWire(std::string_view bytes)
{
    // As Velmo escapes a command, so that a control's \xHH is its wire byte.
    return WireToUtf8(EscapeCommand(bytes));
}

std::string EscapedUtf8(std::string_view utf8)
{
    // A name the bus carries in UTF-8, whose characters stand for a peer's bytes: a control's
    // \xHH is its code point, which is the byte that the peer's Windows-1252 name holds. A C1
    // control is the lead byte C2 and a byte of 80 to 9F.
    std::string escaped;
    escaped.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        const auto next = at + 1 < utf8.size() ? static_cast<unsigned char>(utf8[at + 1]) : 0;
        if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if (byte == '\\') {
            escaped += "\\\\";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHex(escaped, byte);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            AppendHex(escaped, next);
            ++at;
        } else {
            escaped += char(byte);
        }
    }
    return escaped;
}
