#pragma once
// Which transactions DdeInitializeA's CBF_* flags keep from a callback (docs/protocol.md).

#include "dde/ddeml.h"

namespace dde {

// True when an instance initialised with command does not give its callback a transaction of
// this type: a server transaction then fails (not processed, refused, no data), a notice is not
// given. APPCMD_CLIENTONLY takes every server transaction's flag.
inline bool FilteredBy(DWORD command, UINT type)
{
    if ((command & APPCMD_CLIENTONLY) != 0)
        command |= CBF_FAIL_ALLSVRXACTIONS;
    DWORD flag = 0;
    switch (type) {
    case XTYP_CONNECT:
    case XTYP_WILDCONNECT:
        flag = CBF_FAIL_CONNECTIONS;
        break;
    case XTYP_EXECUTE:
        flag = CBF_FAIL_EXECUTES;
        break;
    case XTYP_POKE:
        flag = CBF_FAIL_POKES;
        break;
    case XTYP_REQUEST:
        flag = CBF_FAIL_REQUESTS;
        break;
    case XTYP_ADVSTART:
    case XTYP_ADVSTOP:
    case XTYP_ADVREQ:
        flag = CBF_FAIL_ADVISES;
        break;
    case XTYP_CONNECT_CONFIRM:
        flag = CBF_SKIP_CONNECT_CONFIRMS;
        break;
    case XTYP_REGISTER:
        flag = CBF_SKIP_REGISTRATIONS;
        break;
    case XTYP_UNREGISTER:
        flag = CBF_SKIP_UNREGISTRATIONS;
        break;
    case XTYP_DISCONNECT:
        flag = CBF_SKIP_DISCONNECTS;
        break;
    }
    return (command & flag) != 0;
}

}  // namespace dde
