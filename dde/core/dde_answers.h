#pragma once
// What the answers of either side mean to the other, in one place: a server's callback answer as
// the status word that it sends, and a status word, a failed call or a timeout as the error that
// the client's transaction ends with.

#include <systemd/sd-bus.h>

#include "dde/ddeml.h"

namespace dde {

// The status word of an execute's or poke's callback answer: DDE_FACK, DDE_FBUSY or 0, with
// the answer's DDE_FAPPSTATUS bits.
UINT StatusOfAnswer(HDDEDATA answer);
// What a server's status word means: DMLERR_NO_ERROR for DDE_FACK, else DMLERR_BUSY or
// DMLERR_NOTPROCESSED, whatever DDE_FAPPSTATUS bits it carries.
UINT ErrorOfStatus(UINT status);
// What a failed call means for a transaction: DMLERR_SERVER_DIED, DMLERR_BUSY,
// DMLERR_MEMORY_ERROR (the server could not hold what was sent, or ran out of memory for it) or
// DMLERR_NOTPROCESSED.
UINT ErrorOfFailedCall(const sd_bus_error* error);
// The error of a transaction of this type (XTYP_*, an advise start with its flags) that timed out.
UINT TimeoutError(UINT type);

}  // namespace dde
