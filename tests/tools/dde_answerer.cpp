// A DDE server for the tools' tests, service "Answerer", any topic but "refused":
// "busy" is answered busy, "hang" never (it blocks), "exit" ends the process unanswered;
// anything else is acknowledged, but on topic "held", where no execute is ever answered (each is
// held, and the server goes on serving). Prints "ready" once its service is registered.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QCoreApplication>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

namespace {

DWORD g_instance = 0;
HSZ g_refusedTopic = nullptr;
HSZ g_heldTopic = nullptr;

bool IsCommand(const BYTE* bytes, DWORD size, const char* command)
{
    return size == std::strlen(command) + 1 && std::memcmp(bytes, command, size) == 0;
}

HDDEDATA Callback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_CONNECT)
        return DdeCmpStringHandles(topic, g_refusedTopic) == 0 ? nullptr
                                                               : reinterpret_cast<HDDEDATA>(1);
    if (type != XTYP_EXECUTE)
        return nullptr;
    if (DdeCmpStringHandles(topic, g_heldTopic) == 0)
        return CBR_BLOCK;
    DWORD size = 0;
    const BYTE* bytes = DdeAccessData(data, &size);
    if (IsCommand(bytes, size, "busy"))
        return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FBUSY));
    if (IsCommand(bytes, size, "hang"))
        pause();
    if (IsCommand(bytes, size, "exit"))
        _exit(0);
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (DdeInitializeA(&g_instance, Callback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
        return 1;
    const DdeQtLoop loop(g_instance);
    g_refusedTopic = DdeCreateStringHandleA(g_instance, "refused", CP_WINANSI);
    g_heldTopic = DdeCreateStringHandleA(g_instance, "held", CP_WINANSI);
    HSZ service = DdeCreateStringHandleA(g_instance, "Answerer", CP_WINANSI);
    if (DdeNameService(g_instance, service, nullptr, DNS_REGISTER) == nullptr)
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
