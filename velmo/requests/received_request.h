#pragma once
// One execute request as Velmo received it, with the verdict of the frame check.

#include "frame/frame_check.h"

#include <QDateTime>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

struct ReceivedRequest {
    QDateTime time;
    int conversation = 0;                 // Velmo's own number for the conversation, counted from 1
    std::string client;                   // "program[pid]" once the bus has told, else empty
    std::string command;                  // the bytes before the first NUL
    std::size_t byteCount = 0;            // every byte that arrived
    std::optional<std::size_t> firstNul;  // where the first NUL was, if there was one
    unsigned format = 0;                  // the clipboard format the client gave
    FrameCheck check;
};

// Splits the data of an execute request into its command and the facts about its bytes.
ReceivedRequest ReadExecuteData(std::string_view data);

// The client as "program[pid]", or, until the bus has told or when it cannot, "conversation 3".
std::string ClientName(const ReceivedRequest& request);

// "39 bytes, ended by a NUL", "38 bytes, no NUL", "40 bytes, NUL at byte 5".
std::string DescribeBytes(const ReceivedRequest& request);
