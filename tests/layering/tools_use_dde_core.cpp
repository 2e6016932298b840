// A program on the DDE library sees its public face, ddeml.h, never the core behind it.
#include "dde/core/dde_instance.h"
