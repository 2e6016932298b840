// Compiled as a frame/ source: the frame's own headers are found.
#include "frame/frame_check.h"
#include "frame/position_frame.h"
#include "frame/text_helpers.h"
