// The server side of dde_data_bench, a process of its own on the benchmark's private bus.
// DDE service "BenchData", any topic: a request of any item gets the 40 bytes, a poke is
// acknowledged, and a poke of item "post" ("fan") first posts item "tick" ("fan") to its links.
// Plain sd-bus, on a connection and thread of its own, with our protocol's signatures (an item is
// `ay`): Request, Poke, Subscribe(item) and Post(item), which sends the unicast signal Tick, of
// AdviseData's arguments, to each subscriber of the item before it answers. An advise's data is
// stamped with the time of its post. Prints "ready".

#include <systemd/sd-bus.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/dde_bench_protocol.h"
#include "bench/dde_bench_serving.h"
#include "bench/dde_data_bench_protocol.h"
#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"

namespace {

using namespace bench::data;

DWORD g_instance = 0;
HSZ g_tick = nullptr;
HSZ g_fan = nullptr;
HDDEDATA g_frame = nullptr;   // every request's answer, the application's
HDDEDATA g_posted = nullptr;  // the data of the post under way

HDDEDATA Status(UINT status)
{
    return reinterpret_cast<HDDEDATA>(static_cast<ULONG_PTR>(status));
}

void Post(HSZ topic, HSZ item)
{
    char data[kDataBytes];
    Stamp(data, bench::MonotonicNs());
    g_posted = DdeCreateDataHandle(g_instance, reinterpret_cast<const BYTE*>(data), kDataBytes, 0,
                                   item, CF_TEXT, HDATA_APPOWNED);
    DdePostAdvise(g_instance, topic, item);
    DdeFreeDataHandle(g_posted);
    g_posted = nullptr;
}

HDDEDATA OnDde(UINT type, UINT, HCONV, HSZ topic, HSZ item, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    switch (type) {
    case XTYP_CONNECT:
    case XTYP_ADVSTART:
        return Status(1);
    case XTYP_REQUEST:
        return g_frame;
    case XTYP_ADVREQ:
        return g_posted;
    case XTYP_POKE: {
        char name[8] = {};
        DdeQueryStringA(g_instance, item, name, sizeof name, CP_WINANSI);
        if (std::string(name) == "post")
            Post(topic, g_tick);
        else if (std::string(name) == kFanItem)
            Post(topic, g_fan);
        return Status(DDE_FACK);
    }
    }
    return nullptr;
}

bool StartDde()
{
    if (DdeInitializeA(&g_instance, OnDde, APPCLASS_STANDARD, 0) != DMLERR_NO_ERROR)
        return false;
    g_tick = DdeCreateStringHandleA(g_instance, kTickItem, CP_WINANSI);
    g_fan = DdeCreateStringHandleA(g_instance, kFanItem, CP_WINANSI);
    g_frame = DdeCreateDataHandle(g_instance, reinterpret_cast<const BYTE*>(kFrame), kDataBytes, 0,
                                  nullptr, CF_TEXT, HDATA_APPOWNED);
    HSZ service = DdeCreateStringHandleA(g_instance, kDdeService, CP_WINANSI);
    return service != nullptr
           && DdeNameService(g_instance, service, nullptr, DNS_REGISTER) != nullptr;
}

// The plain side: its subscribers by item, on its own thread alone.
std::map<std::string, std::vector<std::string>> g_subscribers;

int OnRequest(sd_bus_message* call, void*, sd_bus_error*)
{
    const void* item = nullptr;
    std::size_t itemSize = 0;
    unsigned format = 0;
    int r = sd_bus_message_read_array(call, 'y', &item, &itemSize);
    sd_bus_message* reply = nullptr;
    if (r < 0 || (r = sd_bus_message_read(call, "u", &format)) < 0
        || (r = sd_bus_message_new_method_return(call, &reply)) < 0)
        return r;
    sd_bus_message_append(reply, "u", unsigned(DDE_FACK));
    sd_bus_message_append_array(reply, 'y', kFrame, kDataBytes);
    sd_bus_message_append(reply, "u", format);
    r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r;
}

int OnPoke(sd_bus_message* call, void*, sd_bus_error*)
{
    const void* item = nullptr;
    std::size_t itemSize = 0;
    const void* bytes = nullptr;
    std::size_t size = 0;
    unsigned format = 0;
    int r = sd_bus_message_read_array(call, 'y', &item, &itemSize);
    if (r < 0 || (r = sd_bus_message_read_array(call, 'y', &bytes, &size)) < 0
        || (r = sd_bus_message_read(call, "u", &format)) < 0)
        return r;
    return sd_bus_reply_method_return(call, "u", unsigned(DDE_FACK));
}

int OnSubscribe(sd_bus_message* call, void*, sd_bus_error*)
{
    const char* item = nullptr;
    const int r = sd_bus_message_read(call, "s", &item);
    if (r < 0)
        return r;
    g_subscribers[item].push_back(sd_bus_message_get_sender(call));
    return sd_bus_reply_method_return(call, "");
}

int OnPost(sd_bus_message* call, void*, sd_bus_error*)
{
    const char* item = nullptr;
    const int r = sd_bus_message_read(call, "s", &item);
    if (r < 0)
        return r;
    char data[kDataBytes];
    Stamp(data, bench::MonotonicNs());
    sd_bus* bus = sd_bus_message_get_bus(call);
    for (const std::string& subscriber : g_subscribers[item]) {
        sd_bus_message* signal = nullptr;
        if (sd_bus_message_new_signal(bus, &signal, kPlainPath, kPlainInterface, "Tick") < 0)
            continue;
        sd_bus_message_set_destination(signal, subscriber.c_str());
        // As our AdviseData: item, format, data, and whether it has data.
        sd_bus_message_append_array(signal, 'y', item, std::strlen(item));
        sd_bus_message_append(signal, "u", unsigned(CF_TEXT));
        sd_bus_message_append_array(signal, 'y', data, kDataBytes);
        sd_bus_message_append(signal, "b", 1);
        sd_bus_send(bus, signal, nullptr);
        sd_bus_message_unref(signal);
    }
    return sd_bus_reply_method_return(call, "");
}

const sd_bus_vtable kPlainVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Request", "ayu", "uayu", OnRequest, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Poke", "ayayu", "u", OnPoke, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Subscribe", "s", "", OnSubscribe, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Post", "s", "", OnPost, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Tick", "ayuayb", 0),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    sd_bus* plain = bench::OpenPlainBus(kPlainPath, kPlainInterface, kPlainVtable, kPlainService);
    if (!StartDde() || plain == nullptr) {
        std::fprintf(stderr, "dde_data_bench_server: cannot serve %s\n", kDdeService);
        return 1;
    }
    const DdeQtLoop loop(g_instance);
    // Lives until the process ends.
    std::thread(bench::ServePlainBus, plain).detach();
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
