#include "velmo/requests/console_report.h"

#include "platform/text/escape_command.h"
#include "velmo/requests/received_request.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

void WriteOut(std::FILE* stream, const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

void PrintRequests(const std::vector<ReceivedRequest>& requests)
{
    std::string lines, reports;
    for (const ReceivedRequest& request : requests) {
        lines += EscapeCommand(request.command);
        lines += '\n';
        // Of this line only the reason can hold what a client sent; it is escaped as
        // standard output is, so that it stays on its one line.
        reports += "Velmo: conversation " + std::to_string(request.conversation)
                   + (request.record ? ": poke Targets, " : ": execute, ") + DescribeBytes(request)
                   + ", format " + std::to_string(request.format);
        reports += request.check.valid
                       ? ", acknowledged\n"
                       : ", not processed: " + EscapeCommand(request.check.reason) + '\n';
    }
    WriteOut(stdout, lines);
    WriteOut(stderr, reports);
}

void PrintDiagnostic(std::string_view text)
{
    WriteOut(stderr, "Velmo: " + std::string(text) + '\n');
}
