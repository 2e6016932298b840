// The server side of dde_bench, a process of its own on the benchmark's private bus:
// a DDE server (service "BenchDde", any topic), and unless --dde-only, the baselines:
// a plain sd-bus method with the same arguments and a Unix-socket echo. A poke's target records
// are each read and checked as Velmo reads them, and acknowledged when all are valid.
// Prints "ready" once every part serves; with an "end" command the DDE server ends
// the conversation itself and writes the monotonic time of its DdeDisconnect on stdout.

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "bench/dde_bench_protocol.h"
#include "bench/dde_bench_serving.h"
#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"
#include "velmo/targets/target_record.h"

namespace {

DWORD g_instance = 0;

HDDEDATA Answer(UINT status)
{
    return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(status));
}

void EndConversation(HCONV conversation)
{
    const std::uint64_t at = bench::MonotonicNs();
    DdeDisconnect(conversation);
    std::printf("%llu\n", static_cast<unsigned long long>(at));
    std::fflush(stdout);
}

// A poke's target records, each read and checked as Velmo reads them: whether all were valid.
bool ReadRecords(HDDEDATA data)
{
    DWORD size = 0;
    const BYTE* bytes = DdeAccessData(data, &size);
    bool valid = bytes != nullptr;
    if (valid)
        for (const TargetBatchLine& line :
             SplitTargetBatch(std::string_view(reinterpret_cast<const char*>(bytes), size)))
            valid = ReadTargetRecord(line.text).record.has_value() && valid;
    DdeUnaccessData(data);
    return valid;
}

HDDEDATA OnDde(UINT type, UINT, HCONV conversation, HSZ, HSZ, HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (type == XTYP_CONNECT)
        return Answer(1);
    if (type == XTYP_POKE)
        return Answer(ReadRecords(data) ? DDE_FACK : DDE_FNOTPROCESSED);
    if (type != XTYP_EXECUTE)
        return nullptr;
    DWORD size = 0;
    const BYTE* bytes = DdeAccessData(data, &size);
    if (bytes != nullptr && size >= 3 && std::memcmp(bytes, bench::kEndCommand, 3) == 0)
        QTimer::singleShot(0, [conversation] { EndConversation(conversation); });
    DdeUnaccessData(data);
    return Answer(DDE_FACK);
}

bool StartDde()
{
    if (DdeInitializeA(&g_instance, OnDde, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
        return false;
    HSZ service = DdeCreateStringHandleA(g_instance, bench::kDdeService, CP_WINANSI);
    return service != nullptr
           && DdeNameService(g_instance, service, nullptr, DNS_REGISTER) != nullptr;
}

// The plain sd-bus baseline: the same arguments and answer as a DDE execute.
int OnPlainExecute(sd_bus_message* call, void*, sd_bus_error*)
{
    const void* bytes = nullptr;
    std::size_t size = 0;
    UINT format = 0;
    int r = sd_bus_message_read_array(call, 'y', &bytes, &size);
    if (r < 0 || (r = sd_bus_message_read(call, "u", &format)) < 0)
        return r;
    return sd_bus_reply_method_return(call, "u", UINT(DDE_FACK));
}

const sd_bus_vtable kPlainVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Execute", "ayu", "u", OnPlainExecute, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

void ServeSocket(int listener)
{
    for (;;) {
        const int peer = accept(listener, nullptr, nullptr);
        if (peer < 0)
            return;
        char command[bench::kCommandBytes];
        const char reply[4] = {};
        while (bench::ReadFully(peer, command, sizeof command)
               && bench::WriteFully(peer, reply, sizeof reply)) { }
        close(peer);
    }
}

int StartSocket(const char* path)
{
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    unlink(path);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0
        || listen(listener, 4) < 0)
        return -1;
    return listener;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const bool ddeOnly = argc > 1 && std::strcmp(argv[1], "--dde-only") == 0;
    if (!StartDde()) {
        std::fprintf(stderr, "dde_bench_server: cannot serve DDE service %s\n", bench::kDdeService);
        return 1;
    }
    const DdeQtLoop loop(g_instance);
    if (!ddeOnly) {
        sd_bus* plain = bench::OpenPlainBus(bench::kPlainPath, bench::kPlainInterface, kPlainVtable,
                                            bench::kPlainService);
        const int listener = argc > 1 ? StartSocket(argv[1]) : -1;
        if (plain == nullptr || listener < 0) {
            std::fprintf(stderr, "dde_bench_server: cannot serve the baselines\n");
            return 1;
        }
        // Both live until the process ends.
        std::thread(bench::ServePlainBus, plain).detach();
        std::thread(ServeSocket, listener).detach();
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
