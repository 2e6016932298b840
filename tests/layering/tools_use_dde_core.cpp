// A program on the DDE library sees its public face, ddeml.h, never the core behind it.
#include "platform/dde/dde_instance.h"
