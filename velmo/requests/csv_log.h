#pragma once
// Velmo's log of execute requests as CSV (RFC 4180: comma-separated, fields with a
// comma or a quote quoted, quotes doubled, lines ended by CR LF), in UTF-8, one row
// per request: time (ISO 8601, UTC, milliseconds), client, verdict, reason, lat, lon,
// label, category, tag, command. Texts are escaped as on standard output, so that a
// row is one line and holds no control character; a text that begins as a spreadsheet
// formula would gets one leading '. The client is "program[pid]" as the bus told it, or,
// until then, Velmo's number of its conversation.

#include <QString>

#include <string>

class RequestLog;
struct ReceivedRequest;

std::string CsvHeader();
std::string CsvRow(const ReceivedRequest& request);

// Writes the header and every row that the table keeps; false with the reason.
bool SaveCsv(const RequestLog& log, const QString& path, QString& problem);
