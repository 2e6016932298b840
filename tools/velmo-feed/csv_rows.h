#pragma once
// velmo-feed's CSV: a header naming the columns, then one position a row. Fields may be quoted
// as RFC 4180 has it, within one line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CsvColumns {
    std::size_t lat = 0, lon = 0, label = 0, category = 0, tag = 0;
    std::optional<std::size_t> time, verdict;
    // The header is exactly Velmo's log's: its label, category and tag are read back as Velmo
    // wrote them.
    bool velmoLog = false;
};

// Nothing for a quote that is not closed on the line, or text after a closing quote.
std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line);

// The columns named by a header (names compare without regard to case or outer blanks; a UTF-8
// byte-order mark before it is skipped);
// nothing, and the reason in error, when one of lat, lon, label, category, tag is missing
// or a name is given twice.
std::optional<CsvColumns> ReadCsvHeader(std::string_view line, std::string& error);

struct CsvRow {
    enum class Kind { Send, Skip, Refused };
    Kind kind = Kind::Refused;
    std::string frame;           // Send: the position frame, Windows-1252
    std::optional<double> time;  // Send: seconds, when the file has a time column
    std::string reason;          // Refused: why
};

// A row: its frame from BuildPositionFrame; skipped when a verdict column says anything but
// "acknowledged" (a Velmo log replays as it is); refused when malformed or refused by the builder.
// time: seconds, or an ISO 8601 date and time. In a Velmo log the texts are unescaped (\n, \r,
// \\ and \xHH of a byte) and lose the ' that Velmo puts before =, +, -, @, a tab, a carriage
// return or a ', so that the frame holds the bytes that were logged.
CsvRow ReadCsvRow(const CsvColumns& columns, std::string_view line);
