// A DDE peer in a process of its own, for tests that kill it.
//   dde_test_peer server   registers "PeerService", accepts any topic (topic "Slow"
//                          after half a second), acknowledges every execute but
//                          "hang", during which it blocks;
//                          prints "ready", and "executing" when it blocks.
//   dde_test_peer client   connects to "Velmo", topic "DDEServer_VELMO"; prints
//                          "connected" or "refused".

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QCoreApplication>

#include "platform/dde/ddeml.h"

namespace {

HSZ slowTopic = nullptr;

HDDEDATA serverCallback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_CONNECT) {
        if (DdeCmpStringHandles(topic, slowTopic) == 0)
            usleep(500'000);
        return reinterpret_cast<HDDEDATA>(1);
    }
    if (type != XTYP_EXECUTE)
        return nullptr;
    DWORD size = 0;
    const BYTE* bytes = DdeAccessData(data, &size);
    if (size >= 4 && std::memcmp(bytes, "hang", 4) == 0) {
        std::puts("executing");
        std::fflush(stdout);
        pause();
    }
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
}

HDDEDATA clientCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

void say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool server = argc > 1 && std::strcmp(argv[1], "server") == 0;
    DWORD instance = 0;
    if (DdeInitializeA(&instance, server ? serverCallback : clientCallback, APPCLASS_STANDARD, 0)
        != DMLERR_NO_ERROR)
        return 1;
    if (server) {
        HSZ service = DdeCreateStringHandleA(instance, "PeerService", CP_WINANSI);
        slowTopic = DdeCreateStringHandleA(instance, "Slow", CP_WINANSI);
        if (DdeNameService(instance, service, nullptr, DNS_REGISTER) == nullptr)
            return 1;
        say("ready");
    } else {
        HSZ service = DdeCreateStringHandleA(instance, "Velmo", CP_WINANSI);
        HSZ topic = DdeCreateStringHandleA(instance, "DDEServer_VELMO", CP_WINANSI);
        say(DdeConnect(instance, service, topic, nullptr) != nullptr ? "connected" : "refused");
    }
    return app.exec();
}
