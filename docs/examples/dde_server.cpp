// A DDE server: service "Example", any topic; prints each command and ends when its client leaves.
// It serves its instance from a plain poll() loop; a Qt or GLib program uses ddeml_qt.h or
// ddeml_glib.h instead.
// c++ -std=c++20 -fPIC dde_server.cpp $(pkg-config --cflags --libs velmo-dde) -o dde_server
#include <poll.h>

#include <cstdio>
#include <ddeml.h>

bool g_clientLeft = false;

HDDEDATA callback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_CONNECT)
        return reinterpret_cast<HDDEDATA>(1);
    if (type == XTYP_DISCONNECT)
        g_clientLeft = true;
    if (type != XTYP_EXECUTE)
        return nullptr;
    std::printf("received: %s\n", reinterpret_cast<char*>(DdeAccessData(data, nullptr)));
    DdeUnaccessData(data);
    return reinterpret_cast<HDDEDATA>(DDE_FACK);
}

int main()
{
    DWORD instance = 0;
    if (DdeInitializeA(&instance, callback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR
        || !DdeNameService(instance, DdeCreateStringHandleA(instance, "Example", CP_WINANSI),
                           nullptr, DNS_REGISTER))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    pollfd events{DdeGetEventFd(instance), POLLIN, 0};
    while (!g_clientLeft) {
        if (poll(&events, 1, -1) < 0 || DdeDispatchEvents(instance) != DMLERR_NO_ERROR)
            return 1;
    }
    DdeUninitialize(instance);
    return 0;
}
