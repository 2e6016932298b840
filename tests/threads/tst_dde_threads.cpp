// DDE instances on two threads at once, each created, served and freed on its own thread: each
// thread's client sends executes to the other thread's server, asynchronous ones completed
// through the thread's own poll loop and synchronous ones whose wait serves the thread's server,
// while both threads make and free string handles; meanwhile a third thread's calls on their ids
// and handles are refused. Under ThreadSanitizer (VELMO_TSAN) any access of one thread to the
// state of another thread's instance, or to the library's shared state unguarded, is reported.
// It runs on the private bus that its CTest command starts.

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dde/ddeml.h"

namespace {

// A guard against a stall, never a measure: every wait ends at once when the library is right.
constexpr int kStallMs = 20000;
constexpr DWORD kTimeoutMs = 20000;
constexpr int kAsynchronousExecutes = 40;
constexpr int kSynchronousExecutes = 10;
// Each round makes the instances anew, so that threads register and free instances at once.
constexpr int kRounds = 3;
// Clients of each round that end themselves inside their own callback.
constexpr int kPartings = 20;
constexpr char kParting[] = "parting";
constexpr int kSides = 2;
constexpr char kTopic[] = "Topic";
constexpr char kData[] = "data";

std::atomic<int> g_failures = 0;

// Each check says what it holds, which names it in the output.
void Check(bool holds, const char* what)
{
    if (holds)
        return;
    ++g_failures;
    std::fprintf(stderr, "failed: %s\n", what);
}

HDDEDATA Answer(UINT status)
{
    return reinterpret_cast<HDDEDATA>(static_cast<std::uintptr_t>(status));
}

std::string ServiceOf(int side)
{
    return "Thread" + std::to_string(side);
}

std::string CommandOf(int side, int number)
{
    return "from " + ServiceOf(side) + " #" + std::to_string(number);
}

// What the callbacks of this thread's instances saw; each callback runs on its instance's thread.
struct Seen {
    std::thread::id owner = std::this_thread::get_id();
    std::vector<std::string> commands;  // the server's executes, in order
    int partingCommands = 0;            // the server's executes from parting clients
    DWORD parting = 0;                  // the parting client, until it ends itself
    int completions = 0;                // the client's XTYP_XACT_COMPLETE
    int acknowledged = 0;
    int foreignCallbacks = 0;  // run on another thread than the one that made the instances
};
thread_local Seen g_seen;

void NoteThread()
{
    if (std::this_thread::get_id() != g_seen.owner)
        ++g_seen.foreignCallbacks;
}

HDDEDATA ServerCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    NoteThread();
    if (type == XTYP_CONNECT)
        return Answer(1);
    if (type != XTYP_EXECUTE)
        return nullptr;
    char command[64] = {};
    DdeGetData(data, reinterpret_cast<BYTE*>(command), sizeof command - 1, 0);
    if (std::strcmp(command, kParting) == 0)
        ++g_seen.partingCommands;
    else
        g_seen.commands.emplace_back(command);
    return Answer(DDE_FACK);
}

HDDEDATA ClientCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR status)
{
    NoteThread();
    if (type == XTYP_XACT_COMPLETE) {
        ++g_seen.completions;
        g_seen.acknowledged += (status & DDE_FACK) != 0 ? 1 : 0;
    }
    return nullptr;
}

// Ends its instance from inside its callback, which frees it once the callback has returned.
HDDEDATA PartingCallback(UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    NoteThread();
    if (type == XTYP_XACT_COMPLETE)
        Check(DdeUninitialize(std::exchange(g_seen.parting, 0)) != 0,
              "a client ends itself inside its callback");
    return nullptr;
}

HSZ Name(DWORD instance, const std::string& text)
{
    return DdeCreateStringHandleA(instance, text.c_str(), CP_WINANSI);
}

HDDEDATA Execute(HCONV conversation, const std::string& command, DWORD timeout)
{
    return DdeClientTransaction(reinterpret_cast<BYTE*>(const_cast<char*>(command.c_str())),
                                DWORD(command.size() + 1), conversation, nullptr, CF_TEXT,
                                XTYP_EXECUTE, timeout, nullptr);
}

HDDEDATA MakeData(DWORD instance)
{
    return DdeCreateDataHandle(instance, reinterpret_cast<BYTE*>(const_cast<char*>(kData)),
                               sizeof kData, 0, nullptr, CF_TEXT, 0);
}

// One thread's instances and handles, which the other threads only look at from the outside.
struct Published {
    std::atomic<DWORD> instance = 0;
    std::atomic<HSZ> string = nullptr;
    std::atomic<HDDEDATA> data = nullptr;
    std::atomic<HCONV> conversation = nullptr;
};

// Every call of another thread's instance, id and handles, refused without reading its tables
// (which change meanwhile) and without a mark on the instance.
void CheckRefused(DWORD instance, HSZ string, HDDEDATA data, HCONV conversation)
{
    char text[16] = {};
    CONVINFO info{};
    info.cb = sizeof info;
    Check(DdeGetEventFd(instance) == -1, "a foreign instance has no descriptor");
    Check(DdeDispatchEvents(instance) == DMLERR_DLL_NOT_INITIALIZED, "nor a dispatch");
    Check(DdeGetLastError(instance) == DMLERR_DLL_NOT_INITIALIZED, "nor an error to take");
    Check(Name(instance, "a name") == nullptr, "nor strings to make");
    Check(DdeQueryStringA(instance, string, text, sizeof text, CP_WINANSI) == 0,
          "its string is not read");
    Check(DdeFreeStringHandle(instance, string) == 0, "nor freed");
    Check(DdeCmpStringHandles(string, nullptr) == 0, "nor compared");
    Check(DdeGetData(data, reinterpret_cast<BYTE*>(text), sizeof text, 0) == 0,
          "its data is not read");
    Check(DdeQueryConvInfo(conversation, QID_SYNC, &info) == 0, "its conversation is not read");
    Check(Execute(conversation, "stray", TIMEOUT_ASYNC) == nullptr, "nor used");
    Check(DdeDisconnect(conversation) == 0, "nor ended");
    Check(DdeUninitialize(instance) == 0, "the instance is not ended");
}

// Both threads' servers are registered, then both clients connect and send; every thread serves
// until both have all their answers, and then ends its instances.
struct Exchange {
    std::barrier<> registered{kSides};
    std::atomic<int> unfinished = kSides;
    int allDone = eventfd(0, EFD_CLOEXEC);
    Published published[kSides];

    ~Exchange() { close(allDone); }
    void finished()
    {
        const std::uint64_t one = 1;
        if (--unfinished == 0)
            Check(write(allDone, &one, sizeof one) == sizeof one, "the end is told");
    }
};

std::vector<std::string> ExpectedCommands(int side)
{
    std::vector<std::string> expected;
    for (int number = 0; number < kAsynchronousExecutes + kSynchronousExecutes; ++number)
        expected.push_back(CommandOf(side, number));
    return expected;
}

// One turn of the thread's loop: a plain poll() on the instances' descriptors and on also, then a
// dispatch of each readable instance. False when everything stayed silent.
bool Turn(const std::vector<DWORD>& instances, pollfd& also)
{
    std::vector<pollfd> fds;
    for (DWORD instance : instances)
        fds.push_back({DdeGetEventFd(instance), POLLIN, 0});
    fds.push_back(also);
    if (poll(fds.data(), fds.size(), kStallMs) <= 0) {
        Check(false, "the thread's loop stalled");
        return false;
    }
    for (std::size_t i = 0; i < instances.size(); ++i) {
        if ((fds[i].revents & POLLIN) != 0)
            Check(DdeDispatchEvents(instances[i]) == DMLERR_NO_ERROR, "an instance dispatches");
    }
    also.revents = fds.back().revents;
    return true;
}

// Serves the thread's instances until both threads have all their answers.
void ServeUntilAllDone(Exchange& exchange, DWORD server, DWORD client)
{
    const int peerCommands = kAsynchronousExecutes + kSynchronousExecutes;
    bool done = false;
    pollfd allDone{exchange.allDone, POLLIN, 0};
    do {
        if (!done && g_seen.completions == kAsynchronousExecutes
            && int(g_seen.commands.size()) == peerCommands) {
            done = true;
            exchange.finished();
        }
    } while (Turn({server, client}, allDone) && (allDone.revents & POLLIN) == 0);
}

// Clients that connect to the other thread's server, send it an execute and end themselves
// inside its completion, while the thread's other instances are served and the other thread's
// instances come and go: each must be freed by this thread, after its callback.
void PartFromInsideCallbacks(DWORD server, DWORD client, int peer)
{
    pollfd none{-1, 0, 0};
    for (int number = 0; number < kPartings; ++number) {
        DWORD parting = 0;
        Check(DdeInitializeA(&parting, PartingCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR,
              "a parting client starts");
        g_seen.parting = parting;
        const HCONV conversation =
            DdeConnect(parting, Name(parting, ServiceOf(peer)), Name(parting, kTopic), nullptr);
        Check(conversation != nullptr && Execute(conversation, kParting, TIMEOUT_ASYNC) != nullptr,
              "a parting client sends");
        while (g_seen.parting != 0 && Turn({server, client, parting}, none)) { }
        Check(DdeGetEventFd(parting) == -1, "the parting client is gone");
    }
}

void RunSide(Exchange& exchange, int side)
{
    g_seen = Seen{};
    const int peer = (side + 1) % kSides;
    DWORD server = 0;
    DWORD client = 0;
    Check(DdeInitializeA(&server, ServerCallback, APPCLASS_STANDARD, 0) == DMLERR_NO_ERROR,
          "the server starts");
    Check(DdeNameService(server, Name(server, ServiceOf(side)), nullptr, DNS_REGISTER) != nullptr,
          "the server registers");
    Check(DdeInitializeA(&client, ClientCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR,
          "the client starts");
    exchange.registered.arrive_and_wait();
    // Synchronous: the wait serves this thread's server, which the other thread connects to now.
    const HCONV conversation =
        DdeConnect(client, Name(client, ServiceOf(peer)), Name(client, kTopic), nullptr);
    Check(conversation != nullptr, "the client connects to the other thread's server");
    const HSZ kept = Name(client, "kept");
    const HDDEDATA data = MakeData(client);
    Published& published = exchange.published[side];
    published.string = kept;
    published.data = data;
    published.conversation = conversation;
    published.instance = client;
    for (int number = 0; number < kAsynchronousExecutes; ++number) {
        Check(Execute(conversation, CommandOf(side, number), TIMEOUT_ASYNC) != nullptr,
              "an asynchronous execute is sent");
        // String handles change the instance's tables meanwhile.
        const HSZ name = Name(client, "name " + std::to_string(number));
        char text[32] = {};
        Check(DdeQueryStringA(client, name, text, sizeof text, CP_WINANSI) > 0, "a name reads");
        Check(DdeFreeStringHandle(client, name) != 0, "a name is freed");
    }
    for (int number = kAsynchronousExecutes; number < kAsynchronousExecutes + kSynchronousExecutes;
         ++number)
        Check(Execute(conversation, CommandOf(side, number), kTimeoutMs) != nullptr,
              "a synchronous execute is answered");
    PartFromInsideCallbacks(server, client, peer);
    ServeUntilAllDone(exchange, server, client);

    Check(g_seen.commands == ExpectedCommands(peer),
          "the server got the other thread's executes, each once, in order");
    Check(g_seen.partingCommands == kPartings, "and those of its parting clients");
    Check(g_seen.acknowledged == kAsynchronousExecutes,
          "each asynchronous execute completed, acknowledged");
    Check(g_seen.foreignCallbacks == 0, "every callback ran on the instances' own thread");
    Check(DdeGetLastError(client) == DMLERR_NO_ERROR,
          "the other threads' refused calls left no mark on the instance");
    char text[8] = {};
    Check(DdeQueryStringA(client, kept, text, sizeof text, CP_WINANSI) == 4
              && std::strcmp(text, "kept") == 0,
          "its string handle stays its own");
    Check(DdeFreeDataHandle(data) != 0, "its data handle is freed");
    // No DdeDisconnect: the other thread may have ended the conversation already, and
    // DdeUninitialize ends what is left.
    Check(DdeUninitialize(client) != 0 && DdeUninitialize(server) != 0, "the instances end");
}

// The third thread: until both sides are done, the calls of their instances are refused.
void ProbeSides(Exchange& exchange, const std::atomic<bool>& stop)
{
    do {
        for (const Published& published : exchange.published) {
            if (published.instance != 0)
                CheckRefused(published.instance, published.string, published.data,
                             published.conversation);
        }
    } while (!stop);
}

void ExecutesCrossBetweenThreads()
{
    for (int round = 0; round < kRounds; ++round) {
        Exchange exchange;
        std::atomic<bool> stop = false;
        std::thread probe(ProbeSides, std::ref(exchange), std::cref(stop));
        std::vector<std::thread> sides;
        for (int side = 0; side < kSides; ++side)
            sides.emplace_back(RunSide, std::ref(exchange), side);
        for (std::thread& side : sides)
            side.join();
        stop = true;
        probe.join();
    }
}

// Refused, and the instance goes on as if the calls had not been made.
void CallsOfAnotherThreadAreRefused()
{
    g_seen = Seen{};
    DWORD server = 0;
    DWORD client = 0;
    Check(DdeInitializeA(&server, ServerCallback, APPCLASS_STANDARD, 0) == DMLERR_NO_ERROR
              && DdeNameService(server, Name(server, "Here"), nullptr, DNS_REGISTER) != nullptr,
          "the server starts");
    Check(DdeInitializeA(&client, ClientCallback, APPCMD_CLIENTONLY, 0) == DMLERR_NO_ERROR,
          "the client starts");
    const HCONV conversation =
        DdeConnect(client, Name(client, "Here"), Name(client, kTopic), nullptr);
    const HSZ kept = Name(client, "kept");
    const HDDEDATA data = MakeData(client);
    Check(conversation != nullptr && kept != nullptr && data != nullptr, "the handles are made");
    std::thread(CheckRefused, client, kept, data, conversation).join();
    Check(DdeGetLastError(client) == DMLERR_NO_ERROR, "no error was left on the instance");
    Check(DdeGetEventFd(client) >= 0, "its descriptor is there");
    char text[8] = {};
    Check(DdeQueryStringA(client, kept, text, sizeof text, CP_WINANSI) == 4, "its string lives");
    Check(DdeGetData(data, nullptr, 0, 0) == sizeof kData, "its data lives");
    Check(Execute(conversation, "here", kTimeoutMs) != nullptr, "its conversation works");
    Check(g_seen.commands == std::vector<std::string>{"here"}, "the server got the execute alone");
    Check(DdeFreeDataHandle(data) != 0, "its data handle is freed at the end");
    Check(DdeUninitialize(client) != 0 && DdeUninitialize(server) != 0,
          "both instances end at the end");
}

}  // namespace

int main()
{
    CallsOfAnotherThreadAreRefused();
    ExecutesCrossBetweenThreads();
    if (g_failures != 0) {
        std::fprintf(stderr, "%d checks failed\n", g_failures.load());
        return 1;
    }
    std::puts("all checks passed");
    return 0;
}
