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
    // Each stream's lines of the batch in one write, each line appended in place.
    std::string lines, reports;
    for (const ReceivedRequest& request : requests) {
        AppendEscapedCommand(lines, request.command);
        lines += '\n';
        reports += "Velmo: conversation ";
        reports += std::to_string(request.conversation);
        reports += request.record ? ": poke Targets, " : ": execute, ";
        reports += DescribeBytes(request);
        reports += ", format ";
        reports += std::to_string(request.format);
        if (request.check.valid) {
            reports += ", acknowledged\n";
            continue;
        }
        // Of this line only the reason can hold what a client sent; it is escaped as
        // standard output is, so that it stays on its one line.
        reports += ", not processed: ";
        AppendEscapedCommand(reports, request.check.reason);
        reports += '\n';
    }
    WriteOut(stdout, lines);
    WriteOut(stderr, reports);
}

void PrintDiagnostic(std::string_view text)
{
    WriteOut(stderr, "Velmo: " + std::string(text) + '\n');
}
