#pragma once
// velmo-feed's CSV: a header naming the columns, then one position a row, a position frame or a
// target record. Fields may be quoted as RFC 4180 has it, within one line.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CsvColumns {
    std::size_t lat = 0, lon = 0;
    // A frame's; without an id column each is needed.
    std::optional<std::size_t> label, category, tag;
    std::optional<std::size_t> time, verdict;
    // A record's: a row with an id is one.
    std::optional<std::size_t> id, name, cog, sog, heading, type, own;
    std::optional<std::size_t> command;  // a Velmo log's
    // The header is exactly Velmo's log's: its label, category and tag are read back as Velmo
    // wrote them.
    bool velmoLog = false;
};

// Nothing for a quote that is not closed on the line, or text after a closing quote.
std::optional<std::vector<std::string>> SplitCsvLine(std::string_view line);

// The columns named by a header (names compare without regard to case or outer blanks; a UTF-8
// byte-order mark before it is skipped);
// nothing, and the reason in error, when lat or lon is missing, or one of label, category, tag
// without an id column, or a name is given twice.
std::optional<CsvColumns> ReadCsvHeader(std::string_view line, std::string& error);

struct CsvRow {
    enum class Kind { Send, Skip, Refused };
    Kind kind = Kind::Refused;
    std::string frame;           // Send: the position frame, or the record, Windows-1252
    bool record = false;         // Send: frame holds a target record
    std::optional<double> time;  // Send: seconds, when the file has a time column
    std::string reason;          // Refused: why
};

// A row: a target record when its id is not empty (id, lat, lon and those of name, category,
// cog, sog, heading, type and own that are not empty), else its frame from BuildPositionFrame;
// in a Velmo log a row whose label is empty and whose command is a record is that record, read
// back as logged. Skipped when a verdict column says anything but
// "acknowledged" (a Velmo log replays as it is); refused when malformed or refused by the builder.
// time: seconds, or an ISO 8601 date and time. In a Velmo log the texts are unescaped (\n, \r,
// \\ and \xHH of a byte) and lose the ' that Velmo puts before =, +, -, @, a tab, a carriage
// return or a ', so that the frame holds the bytes that were logged.
CsvRow ReadCsvRow(const CsvColumns& columns, std::string_view line);
