#include "velmo/console_report.h"

#include "platform/text/escape_command.h"
#include "velmo/received_request.h"

#include <cstdio>
#include <string>

void PrintRequest(const ReceivedRequest& request)
{
    const std::string line = EscapeCommand(request.command) + '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);

    std::string verdict =
        request.check.valid ? "acknowledged" : "not processed: " + request.check.reason;
    PrintDiagnostic("conversation " + std::to_string(request.conversation) + ": execute, "
                    + DescribeBytes(request) + ", format " + std::to_string(request.format) + ", "
                    + verdict);
}

void PrintDiagnostic(std::string_view text)
{
    // Escaped as standard output is: what a client sent stays on its one line.
    const std::string line = EscapeCommand(text);
    std::fprintf(stderr, "Velmo: %.*s\n", int(line.size()), line.data());
    std::fflush(stderr);
}
