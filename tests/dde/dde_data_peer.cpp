// A DDE peer of data transactions in a process of its own, for tests that kill it.
//   dde_data_peer server   registers "DataPeer", accepts any topic, answers a request of item
//                          "hang" never (it prints "requesting" and blocks), "exit" by the end
//                          of its process, and any other with its item's name; prints "ready".
//   dde_data_peer client   connects to "Data", topic "Values", starts a hot link on item
//                          "Value"; prints "linked", or "refused". When the server ends the
//                          conversation, it reconnects from XTYP_DISCONNECT and prints
//                          "reconnected" or "not reconnected"; each XTYP_ADVDATA prints "data"
//                          and its bytes, then "on the new conversation" or "on the old one".

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QCoreApplication>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

namespace {

DWORD g_instance = 0;

void Say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

HDDEDATA ServerCallback(UINT type, UINT format, HCONV, HSZ, HSZ item, HDDEDATA, ULONG_PTR,
                        ULONG_PTR)
{
    if (type == XTYP_CONNECT)
        return reinterpret_cast<HDDEDATA>(1);
    if (type != XTYP_REQUEST)
        return nullptr;
    char name[256] = {};
    const DWORD length = DdeQueryStringA(g_instance, item, name, sizeof name, CP_WINANSI);
    if (std::strcmp(name, "exit") == 0)
        _exit(0);
    if (std::strcmp(name, "hang") == 0) {
        Say("requesting");
        pause();
    }
    return DdeCreateDataHandle(g_instance, reinterpret_cast<const BYTE*>(name), length + 1, 0, item,
                               format, 0);
}

HCONV g_reconnected = nullptr;

HDDEDATA ClientCallback(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA data, ULONG_PTR,
                        ULONG_PTR)
{
    if (type == XTYP_DISCONNECT) {
        g_reconnected = DdeReconnect(conversation);
        Say(g_reconnected != nullptr ? "reconnected" : "not reconnected");
    } else if (type == XTYP_ADVDATA) {
        char bytes[64] = {};
        DdeGetData(data, reinterpret_cast<BYTE*>(bytes), sizeof bytes - 1, 0);
        std::printf("data %s ", bytes);
        Say(conversation == g_reconnected ? "on the new conversation" : "on the old one");
    }
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
}

bool StartLink()
{
    HSZ service = DdeCreateStringHandleA(g_instance, "Data", CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(g_instance, "Values", CP_WINANSI);
    HSZ item = DdeCreateStringHandleA(g_instance, "Value", CP_WINANSI);
    HCONV conversation = DdeConnect(g_instance, service, topic, nullptr);
    DWORD result = 0;
    return conversation != nullptr
           && DdeClientTransaction(nullptr, 0, conversation, item, CF_TEXT, XTYP_ADVSTART, 5000,
                                   &result)
                  != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool server = argc > 1 && std::strcmp(argv[1], "server") == 0;
    if (DdeInitializeA(&g_instance, server ? ServerCallback : ClientCallback, APPCLASS_STANDARD, 0)
        != DMLERR_NO_ERROR)
        return 1;
    const DdeQtLoop loop(g_instance);
    if (server) {
        HSZ service = DdeCreateStringHandleA(g_instance, "DataPeer", CP_WINANSI);
        if (DdeNameService(g_instance, service, nullptr, DNS_REGISTER) == nullptr)
            return 1;
        Say("ready");
    } else {
        Say(StartLink() ? "linked" : "refused");
    }
    return app.exec();
}
