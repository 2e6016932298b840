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

// A stream's lines, written in pieces of about 64 KiB: a flood's batch of lines would otherwise
// be a buffer of megabytes, its pages taken afresh for every batch.
class LineWriter {
public:
    explicit LineWriter(std::FILE* stream) : m_stream(stream) { m_text.reserve(kPieceBytes * 2); }
    ~LineWriter() { WriteOut(m_stream, m_text); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    std::string& text() { return m_text; }
    // After each line: the piece is written once it is full.
    void endLine()
    {
        m_text += '\n';
        if (m_text.size() < kPieceBytes)
            return;
        std::fwrite(m_text.data(), 1, m_text.size(), m_stream);
        m_text.clear();
    }

private:
    static constexpr std::size_t kPieceBytes = 64 * 1024;
    std::FILE* m_stream;
    std::string m_text;
};

}  // namespace

void PrintRequests(const std::vector<ReceivedRequest>& requests)
{
    // Each stream's lines of the batch in few writes, each line appended in place.
    LineWriter lines(stdout), reports(stderr);
    for (const ReceivedRequest& request : requests) {
        AppendEscapedCommand(lines.text(), request.command);
        lines.endLine();
        std::string& report = reports.text();
        report += "Velmo: conversation ";
        report += std::to_string(request.conversation);
        report += request.record ? ": poke Targets, " : ": execute, ";
        report += DescribeBytes(request);
        report += ", format ";
        report += std::to_string(request.format);
        if (request.check.valid) {
            report += ", acknowledged";
        } else {
            // Of this line only the reason can hold what a client sent; it is escaped as
            // standard output is, so that it stays on its one line.
            report += ", not processed: ";
            AppendEscapedCommand(report, request.check.reason);
        }
        reports.endLine();
    }
}

void PrintDiagnostic(std::string_view text)
{
    WriteOut(stderr, "Velmo: " + std::string(text) + '\n');
}
