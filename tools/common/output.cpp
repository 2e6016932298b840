#include "tools/common/output.h"

#include <nlohmann/json.hpp>
#include <systemd/sd-event.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "tools/common/tool_loop.h"

namespace {

// While the loop handles an event, standard output is written when the loop is about to wait:
// the lines of one turn (a flood's answers, a monitor's events) then cost one write, not one
// each.
bool FlushesWhenIdle()
{
    return sd_event_get_state(ToolEvent()) == SD_EVENT_RUNNING;
}

}  // namespace

void PrintResultLine(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    if (!FlushesWhenIdle())
        std::fflush(stdout);
}

void PrintJsonLine(const nlohmann::json& value)
{
    // The library writes the C0 controls as \u00XX, DEL and the C1 controls raw; outside strings
    // JSON holds none of them, and C1's UTF-8 lead byte 0xC2 begins no other character.
    const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        char code[8];
        if (byte == 0x7F) {
            line += "\\u007f";
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(code, sizeof code, "\\u%04x", unsigned(next));
            line += code;
            ++i;
        } else {
            line += char(byte);
        }
    }
    PrintResultLine(line);
}

void PrintError(std::string_view message)
{
    std::fprintf(stderr, "%s: %.*s\n", program_invocation_short_name, int(message.size()),
                 message.data());
    std::fflush(stderr);
}
