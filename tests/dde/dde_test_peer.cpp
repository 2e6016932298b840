// A DDE peer in a process of its own, for tests that kill it.
//   dde_test_peer server   registers "PeerService", accepts any topic (topic "Slow"
//                          after half a second), acknowledges every execute but
//                          "hang", during which it blocks, and "hold", which it
//                          answers after a second and a half; "bye" ends the conversation;
//                          prints "ready", and "executing" when it blocks.
//   dde_test_peer client   connects to "Velmo", topic "DDEServer_VELMO"; prints
//                          "connected" or "refused".
//   dde_test_peer hold     connects to "PeerService", sends "hold" asynchronously and
//                          prints "completed <status word> <data or none>", or "failed".
//   dde_test_peer send     connects to "Velmo", topic "DDEServer_VELMO", sends "ok"
//                          asynchronously and prints "sent", or "failed".
//   dde_test_peer leave    connects to "Velmo", topic "DDEServer_VELMO", and returns from
//                          main without DdeUninitialize: 0 when connected, 2 when refused.
// Its delays are how it behaves, not how tests wait: a slow connect leaves room for forged
// answers, a late answer outlasts a method call timeout. No test's verdict depends on them.

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QCoreApplication>

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

namespace {

HSZ g_slowTopic = nullptr;

HDDEDATA ServerCallback(UINT type, UINT, HCONV conversation, HSZ topic, HSZ, HDDEDATA data,
                        ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_CONNECT) {
        if (DdeCmpStringHandles(topic, g_slowTopic) == 0)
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
    // Leaves without an answer: the bus answers the call for it.
    if (size >= 3 && std::memcmp(bytes, "die", 3) == 0)
        _exit(0);
    if (size >= 3 && std::memcmp(bytes, "bye", 3) == 0)
        DdeDisconnect(conversation);
    // Longer than the method call timeout its client is run with.
    if (size >= 4 && std::memcmp(bytes, "hold", 4) == 0)
        usleep(1'500'000);
    return reinterpret_cast<HDDEDATA>(ULONG_PTR(DDE_FACK));
}

void Say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

HDDEDATA ClientCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR,
                        ULONG_PTR status)
{
    if (type == XTYP_XACT_COMPLETE)
        std::printf("completed %lu %s\n", static_cast<unsigned long>(status),
                    data != nullptr ? "data" : "none");
    std::fflush(stdout);
    return nullptr;
}

// An asynchronous execute of command on a new conversation.
bool SendAsync(DWORD instance, const char* serviceName, const char* topicName, const char* command)
{
    HSZ service = DdeCreateStringHandleA(instance, serviceName, CP_WINANSI);
    HSZ topic = DdeCreateStringHandleA(instance, topicName, CP_WINANSI);
    HCONV conversation = DdeConnect(instance, service, topic, nullptr);
    DWORD id = 0;
    return conversation != nullptr
           && DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command)),
                                   DWORD(std::strlen(command) + 1), conversation, nullptr, CF_TEXT,
                                   XTYP_EXECUTE, TIMEOUT_ASYNC, &id)
                  != nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool server = argc > 1 && std::strcmp(argv[1], "server") == 0;
    DWORD instance = 0;
    if (DdeInitializeA(&instance, server ? ServerCallback : ClientCallback, APPCLASS_STANDARD, 0)
        != DMLERR_NO_ERROR)
        return 1;
    const DdeQtLoop loop(instance);
    if (server) {
        HSZ service = DdeCreateStringHandleA(instance, "PeerService", CP_WINANSI);
        g_slowTopic = DdeCreateStringHandleA(instance, "Slow", CP_WINANSI);
        if (DdeNameService(instance, service, nullptr, DNS_REGISTER) == nullptr)
            return 1;
        Say("ready");
    } else if (argc > 1 && std::strcmp(argv[1], "hold") == 0) {
        if (!SendAsync(instance, "PeerService", "Anything", "hold"))
            Say("failed");
    } else if (argc > 1 && std::strcmp(argv[1], "leave") == 0) {
        HSZ service = DdeCreateStringHandleA(instance, "Velmo", CP_WINANSI);
        HSZ topic = DdeCreateStringHandleA(instance, "DDEServer_VELMO", CP_WINANSI);
        return DdeConnect(instance, service, topic, nullptr) != nullptr ? 0 : 2;
    } else if (argc > 1 && std::strcmp(argv[1], "send") == 0) {
        Say(SendAsync(instance, "Velmo", "DDEServer_VELMO", "ok") ? "sent" : "failed");
    } else {
        HSZ service = DdeCreateStringHandleA(instance, "Velmo", CP_WINANSI);
        HSZ topic = DdeCreateStringHandleA(instance, "DDEServer_VELMO", CP_WINANSI);
        Say(DdeConnect(instance, service, topic, nullptr) != nullptr ? "connected" : "refused");
    }
    return app.exec();
}
