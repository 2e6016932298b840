#pragma once
// The rows of the benchmarks' feeds into Velmo: row i at a place strewn over the globe, under
// one of a number of labels in turn, and in each category in turn.

#include <string>

namespace bench {

inline constexpr char kCategories[] = "ABEGTMSCHL_";

struct SpreadRow {
    long latitude;   // in hundred-thousandths of a degree
    long longitude;  // the same
    std::string label;
    std::string category;
};

// Labels "V0" to "V<labels - 1>".
inline SpreadRow SpreadRowOf(long i, int labels)
{
    return {i * 7919 % 17'000'001 - 8'500'000, i * 104'729 % 36'000'001 - 18'000'000,
            "V" + std::to_string(i % labels),
            std::string(1, kCategories[i % (sizeof kCategories - 1)])};
}

}  // namespace bench
