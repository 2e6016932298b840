#pragma once
// One execute request as Velmo received it, with the verdict of the frame check; or one record
// of a poke of item "Targets", with the verdict of the record's check.

#include "frame/frame_check.h"
#include "velmo/targets/target_record.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct ReceivedRecord {
    std::size_t line = 0;  // of the poke's data, counted from 1
    TargetRecordCheck check;
    std::uint64_t poke = 0;  // Velmo's own number for the poke that carried it
};

// A poke of "Targets" as one request of the window's table: how many records it carried, how
// many of them were refused.
struct PokeCount {
    std::uint64_t number = 0;  // the poke's, as its records give it
    std::size_t records = 0;
    std::size_t refused = 0;
};

struct ReceivedRequest {
    QDateTime time;
    int conversation = 0;                 // Velmo's own number for the conversation, counted from 1
    std::string client;                   // "program[pid]" once the bus has told, else empty
    std::string command;                  // the bytes before the first NUL; a record's line
    std::size_t byteCount = 0;            // every byte that arrived
    std::optional<std::size_t> firstNul;  // where the first NUL was, if there was one
    unsigned format = 0;                  // the clipboard format the client gave
    // A record's verdict, reason and position too, so that a record is counted, listed and
    // logged as a frame is; its label, category and tag stay empty.
    FrameCheck check;
    std::optional<ReceivedRecord> record;  // empty for an execute
    std::optional<PokeCount> poke;         // a table's row of a whole poke: no record of its own
};

// The record of a poke's line, as it is reported and logged.
ReceivedRequest ReadRecordLine(const TargetBatchLine& line);

// Whether the row has a position to show: a frame's fields were read, or a record's position.
bool HasPosition(const ReceivedRequest& request);

// Splits the data of an execute request into its command and the facts about its bytes.
ReceivedRequest ReadExecuteData(std::string_view data);

// The client as "program[pid]", or, until the bus has told or when it cannot, "conversation 3".
std::string ClientName(const ReceivedRequest& request);

// "39 bytes, ended by a NUL", "38 bytes, no NUL", "40 bytes, NUL at byte 5"; a record's
// "record of line 2, 45 bytes"; a poke's row "240 records, 3 refused".
std::string DescribeBytes(const ReceivedRequest& request);
