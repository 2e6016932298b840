// Compiled as a source of Velmo's map, which draws what it is given and never speaks DDE: the
// service's header must not be found.
#include "velmo/map/map_view.h"
#include "velmo/service/velmo_server.h"
