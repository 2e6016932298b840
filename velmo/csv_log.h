#pragma once
// Velmo's log of execute requests as CSV (RFC 4180: comma-separated, fields with a
// comma or a quote quoted, quotes doubled, lines ended by CR LF), in UTF-8, one row
// per request: time (ISO 8601, UTC, milliseconds), client, verdict, reason, lat, lon,
// label, category, tag, command. Texts are escaped as on standard output, so that a
// row is one line and holds no control character; a text that begins as a spreadsheet
// formula would gets one leading '. The client is "program[pid]" as the bus told it, or,
// until then, Velmo's number of its conversation.

#include <QString>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class RequestLog;
struct ReceivedRequest;

std::string CsvHeader();
std::string CsvRow(const ReceivedRequest& request);

// A file that --log appends to, a batch of rows at a time: the header first when it was
// empty.
class CsvLogFile {
public:
    // nullopt with the reason when the file cannot be opened for appending.
    static std::optional<CsvLogFile> open(const std::string& path, std::string& problem);
    // The rows in one write, flushed; false with the reason when they could not be written.
    bool append(const std::vector<ReceivedRequest>& requests, std::string& problem);

private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    explicit CsvLogFile(std::FILE* file) : m_file(file) { }
    std::unique_ptr<std::FILE, Closer> m_file;
};

// Writes the header and every row that the table keeps; false with the reason.
bool SaveCsv(const RequestLog& log, const QString& path, QString& problem);
