/*
 * Writes each request's command to standard output and its verdict to standard error, every text
 * escaped first. Request lines stay in the stream buffers until a flush, while a diagnostic
 * flushes standard error itself.
 */
#include "velmo/console_report.h"

#include "platform/text/escape_command.h"
#include "velmo/received_request.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

void printEscaped(std::string_view text)
{
    // Escaped as standard output is: what a client sent stays on its one line.
    const std::string line = EscapeCommand(text);
    std::fprintf(stderr, "Velmo: %.*s\n", int(line.size()), line.data());
}

}  // namespace

void BufferReports()
{
    // Static because stderr goes on using this memory after the function returns.
    static char buffer[1 << 16];
    std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
}

void PrintRequest(const ReceivedRequest& request)
{
    const std::string line = EscapeCommand(request.command) + '\n';
    // Written by length, so a zero byte in the command does not cut the line short.
    std::fwrite(line.data(), 1, line.size(), stdout);

    std::string verdict =
        request.check.valid ? "acknowledged" : "not processed: " + request.check.reason;
    printEscaped("conversation " + std::to_string(request.conversation) + ": execute, "
                 + DescribeBytes(request) + ", format " + std::to_string(request.format) + ", "
                 + verdict);
}

void FlushReports()
{
    std::fflush(stdout);
    std::fflush(stderr);
}

void PrintDiagnostic(std::string_view text)
{
    printEscaped(text);
    // Verdicts still waiting in the buffer go out ahead of this text, so standard error keeps its
    // order.
    std::fflush(stderr);
}
