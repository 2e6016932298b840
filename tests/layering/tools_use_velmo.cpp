// Compiled as a tools/ source, which uses QtCore and the layers below, never the Velmo server's
// widgets: its header must not be found.
#include "tools/common/output.h"
#include "velmo/app/server_window.h"
