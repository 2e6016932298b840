#include "platform/text/escape_command.h"

namespace {

void AppendHex(std::string& escaped, unsigned char byte)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    escaped += "\\x";
    escaped += kDigits[byte >> 4];
    escaped += kDigits[byte & 0xF];
}

bool IsC0OrDel(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// The bytes whose Windows-1252 character is a C1 control.
bool IsWindows1252Control(unsigned char byte)
{
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

// Appends the text, each byte escaped when it is a control character or a backslash; the runs
// of bytes kept as they are in one piece each.
template<typename IsControl>
void AppendEscaped(std::string& escaped, std::string_view text, IsControl isControl)
{
    std::size_t kept = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const bool backslashed = byte == '\n' || byte == '\r' || byte == '\\';
        if (!backslashed && !isControl(text, at))
            continue;
        escaped.append(text, kept, at - kept);
        kept = at + 1;
        if (byte == '\n')
            escaped += "\\n";
        else if (byte == '\r')
            escaped += "\\r";
        else if (byte == '\\')
            escaped += "\\\\";
        else
            AppendHex(escaped, byte);
    }
    escaped.append(text, kept);
}

template<typename IsControl> std::string Escape(std::string_view text, IsControl isControl)
{
    std::string escaped;
    escaped.reserve(text.size());
    AppendEscaped(escaped, text, isControl);
    return escaped;
}

bool IsCommandControl(std::string_view bytes, std::size_t at)
{
    const auto byte = static_cast<unsigned char>(bytes[at]);
    return IsC0OrDel(byte) || IsWindows1252Control(byte);
}

}  // namespace

std::string EscapeCommand(std::string_view command)
{
    return Escape(command, IsCommandControl);
}

void AppendEscapedCommand(std::string& text, std::string_view command)
{
    AppendEscaped(text, command, IsCommandControl);
}

std::string EscapeUtf8(std::string_view text)
{
    // Both bytes of a C1 control: the lead byte C2 followed by 80-9F, and that second byte.
    const auto isC1Byte = [](std::string_view bytes, std::size_t at) {
        const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
        if (byte(at) == 0xC2)
            return at + 1 < bytes.size() && byte(at + 1) >= 0x80 && byte(at + 1) <= 0x9F;
        return at > 0 && byte(at - 1) == 0xC2 && byte(at) >= 0x80 && byte(at) <= 0x9F;
    };
    return Escape(text, [&isC1Byte](std::string_view bytes, std::size_t at) {
        return IsC0OrDel(static_cast<unsigned char>(bytes[at])) || isC1Byte(bytes, at);
    });
}
