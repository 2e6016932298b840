// Prints the frame that BuildPositionFrame makes of LAT LON LABEL CATEGORY TAG (bytes as
// given), or exits 1 when it refuses them.

#include "frame/position_frame.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const auto frame = BuildPositionFrame(std::strtod(argv[1], nullptr),
                                          std::strtod(argv[2], nullptr), argv[3], argv[4], argv[5]);
    if (!frame)
        return 1;
    std::fwrite(frame->data(), 1, frame->size(), stdout);
    return 0;
}
