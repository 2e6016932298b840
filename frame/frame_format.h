#pragma once
// Limits and the category set of a position frame, shared by its builder and its check.

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::size_t kFrameFieldCount = 7;
inline constexpr std::size_t kLabelMaxLength = 20;
inline constexpr std::size_t kTagMaxLength = 10;
inline constexpr std::array<std::string_view, 11> kCategories = {"A", "B", "E", "G", "T", "M",
                                                                 "S", "C", "H", "L", "_"};
