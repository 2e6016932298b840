// Compiled as a frame/ source, which uses the standard library only: the platform layer's
// header must not be found.
#include "frame/position_frame.h"
#include "platform/x11/find_window.h"
