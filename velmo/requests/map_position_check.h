#pragma once
// The check of a received command before Velmo answers it: a position frame whose
// position lies on the map. The frame format itself bounds no coordinate; a map
// display cannot show a position beyond [-90, 90] x [-180, 180], and answering
// it acknowledged would tell the client that it arrived where nothing is drawn.

#include "frame/frame_check.h"

#include <string_view>

// command: the bytes up to, not including, the terminating NUL.
FrameCheck CheckMapPosition(std::string_view command);
