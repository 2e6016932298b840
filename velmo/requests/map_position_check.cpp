/*
 * Runs the frame check first, then refuses a valid frame whose coordinates lie off the map.
 */
#include "velmo/requests/map_position_check.h"

FrameCheck CheckMapPosition(std::string_view command)
{
    FrameCheck check = CheckPositionFrame(command);
    if (!check.valid)
        return check;
    const char* reason = nullptr;
    // Negated so that NaN is refused too; exactly 90 passes.
    if (!(check.latitude >= -90 && check.latitude <= 90))
        reason = "latitude out of range";
    else if (!(check.longitude >= -180 && check.longitude <= 180))
        reason = "longitude out of range";
    if (reason) {
        check.valid = false;
        check.reason = reason;
    }
    return check;
}
