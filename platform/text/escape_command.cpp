/*
 * Escapes the backslash as well, so that a real line feed (\n) stays distinct from a backslash
 * followed by an n (\\n).
 */
#include "platform/text/escape_command.h"

std::string EscapeCommand(std::string_view command)
{
    std::string escaped;
    escaped.reserve(command.size());
    for (char byte : command) {
        switch (byte) {
        case '\n':
            escaped += "\\n";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case '\\':
            escaped += "\\\\";
            break;
        default:
            escaped += byte;
        }
    }
    return escaped;
}
