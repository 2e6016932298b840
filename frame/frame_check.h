#pragma once
// Reads a received command as a position frame and says whether it is one.

#include <string>
#include <string_view>

struct FrameCheck {
    bool valid = false;
    std::string reason;  // why it is not a frame, e.g. "checksum 5C, expected 5D"; empty when valid
    // The fields of a valid frame.
    double latitude = 0;
    double longitude = 0;
    std::string label;
    std::string category;
    std::string tag;
};

// command: the bytes up to, not including, the terminating NUL.
FrameCheck CheckPositionFrame(std::string_view command);
