#pragma once
// The position frame: "0 <latitude> <longitude> <label> <category> <tag> <checksum>", seven
// fields of 8-bit bytes separated by single blanks. The coordinates are written by
// FormatFiveDecimals (frame/fixed_point.h), which documents the rounding and the texts of NaN,
// infinities and huge magnitudes.

#include <optional>
#include <string>

// The frame, or nothing when the label is longer than 20 bytes, the category is not one of
// "A" "B" "E" "G" "T" "M" "S" "C" "H" "L" "_", or the tag is longer than 10 bytes, after their
// outer blanks are trimmed, their inner blanks turned into "_" (not the category's) and an empty
// text turned into "_". Only the blank (0x20) is touched: tabs and bytes of 0x80 and above stay.
std::optional<std::string> BuildPositionFrame(double latitude, double longitude, std::string label,
                                              std::string category, std::string tag);

// Two upper-case hexadecimal digits: the exclusive-or of every byte of body.
std::string FrameChecksum(const std::string& body);
