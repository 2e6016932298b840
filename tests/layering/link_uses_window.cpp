// Compiled as a link/ source, which never uses widgets: the window's header must not be found.
#include "link/server_link.h"
#include "ui/Unit1.h"
