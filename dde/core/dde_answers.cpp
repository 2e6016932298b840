#include "dde/core/dde_answers.h"

#include "dde/bus/dde_protocol.h"

namespace dde {

UINT StatusOfAnswer(HDDEDATA answer)
{
    const auto value = reinterpret_cast<ULONG_PTR>(answer);
    const UINT flag = (value & DDE_FACK)    ? DDE_FACK
                      : (value & DDE_FBUSY) ? DDE_FBUSY
                                            : DDE_FNOTPROCESSED;
    return flag | UINT(value & DDE_FAPPSTATUS);
}

UINT ErrorOfStatus(UINT status)
{
    return (status & DDE_FACK)    ? DMLERR_NO_ERROR
           : (status & DDE_FBUSY) ? DMLERR_BUSY
                                  : DMLERR_NOTPROCESSED;
}

UINT ErrorOfFailedCall(const sd_bus_error* error)
{
    if (sd_bus_error_has_names(error, SD_BUS_ERROR_NO_REPLY, SD_BUS_ERROR_NAME_HAS_NO_OWNER,
                               SD_BUS_ERROR_SERVICE_UNKNOWN, SD_BUS_ERROR_UNKNOWN_OBJECT,
                               SD_BUS_ERROR_DISCONNECTED))
        return DMLERR_SERVER_DIED;
    if (sd_bus_error_has_name(error, protocol::kErrorBusy))
        return DMLERR_BUSY;
    // The partner could not hold what was sent: its size, not its content; or it ran out of
    // memory, or of room in a table, for it.
    if (sd_bus_error_has_names(error, SD_BUS_ERROR_LIMITS_EXCEEDED, SD_BUS_ERROR_NO_MEMORY))
        return DMLERR_MEMORY_ERROR;
    return DMLERR_NOTPROCESSED;
}

UINT TimeoutError(UINT type)
{
    switch (type) {
    case XTYP_EXECUTE:
        return DMLERR_EXECACKTIMEOUT;
    case XTYP_REQUEST:
        return DMLERR_DATAACKTIMEOUT;
    case XTYP_POKE:
        return DMLERR_POKEACKTIMEOUT;
    case XTYP_ADVSTOP:
        return DMLERR_UNADVACKTIMEOUT;
    }
    // An advise start, whatever its flags (XTYPF_NODATA, XTYPF_ACKREQ).
    return DMLERR_ADVACKTIMEOUT;
}

}  // namespace dde
