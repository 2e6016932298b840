// A DDE server of items for the tools' tests, service "Items", any topic but "refused". A request
// of item "text" gets "a\nb" and a Windows-1252 "é", "hang" no answer (it blocks), "exit" the
// end of the process, "posted" the data of the last poke of "post"; any other is not processed. A
// poke of "ok" is acknowledged, "busy" busy, "hang" and "exit" as the request, any other not
// processed. Links are accepted but on "refused"; each poke of item "post" feeds the links on
// "ticks" with its data. Prints "ready".

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QCoreApplication>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

namespace {

DWORD g_instance = 0;

bool Is(DWORD length, const char* name, const char* wanted)
{
    return length == std::strlen(wanted) && std::strcmp(name, wanted) == 0;
}

HDDEDATA Status(UINT status)
{
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(status));
}

HDDEDATA PostedData(HDDEDATA data)
{
    static HDDEDATA last = nullptr;
    if (data != nullptr) {
        DdeFreeDataHandle(last);
        DWORD size = 0;
        const BYTE* bytes = DdeAccessData(data, &size);
        last = DdeCreateDataHandle(g_instance, bytes, size, 0, nullptr, CF_TEXT, HDATA_APPOWNED);
    }
    return last;
}

HDDEDATA Callback(UINT type, UINT, HCONV, HSZ topic, HSZ item, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    char name[256] = {};
    const DWORD length =
        DdeQueryStringA(g_instance, type == XTYP_CONNECT ? topic : item, name, sizeof name, 0);
    if (type == XTYP_CONNECT)
        return Is(length, name, "refused") ? nullptr : Status(1);
    if (type == XTYP_ADVSTART)
        return Is(length, name, "refused") ? nullptr : Status(1);
    if (type == XTYP_ADVREQ)
        return PostedData(nullptr);
    if (type != XTYP_REQUEST && type != XTYP_POKE)
        return nullptr;
    if (Is(length, name, "hang"))
        pause();
    if (Is(length, name, "exit"))
        _exit(0);
    if (type == XTYP_REQUEST && Is(length, name, "posted"))
        return PostedData(nullptr);
    if (type == XTYP_REQUEST) {
        const char text[] = "a\nb \xE9";
        return Is(length, name, "text")
                   ? DdeCreateDataHandle(g_instance, reinterpret_cast<const BYTE*>(text),
                                         sizeof text, 0, item, CF_TEXT, 0)
                   : nullptr;
    }
    if (Is(length, name, "post")) {
        PostedData(data);
        HSZ ticks = DdeCreateStringHandleA(g_instance, "ticks", CP_WINANSI);
        DdePostAdvise(g_instance, topic, ticks);
        DdeFreeStringHandle(g_instance, ticks);
        return Status(DDE_FACK);
    }
    return Status(Is(length, name, "ok") ? DDE_FACK : Is(length, name, "busy") ? DDE_FBUSY : 0);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (DdeInitializeA(&g_instance, Callback, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
        return 1;
    const DdeQtLoop loop(g_instance);
    HSZ service = DdeCreateStringHandleA(g_instance, "Items", CP_WINANSI);
    if (DdeNameService(g_instance, service, nullptr, DNS_REGISTER) == nullptr)
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
