#include "dde/bus/sync_call.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "dde/bus/guarded_handler.h"
#include "dde/bus/late_replies.h"
#include "dde/bus/monotonic_clock.h"

namespace dde {

namespace {

constexpr std::uint64_t kDefaultTimeoutUs = 25'000'000;

struct Answer {
    Instance* instance;
    const ReplyFilter& accepts;
    std::uint64_t cookie = 0;
    MessagePtr reply;
    bool arrived = false;

    bool take(sd_bus_message* message)
    {
        if (!accepts(message))
            return false;
        reply.reset(sd_bus_message_ref(message));
        arrived = true;
        return true;
    }
};

int OnAnswer(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    auto* answer = static_cast<Answer*>(userdata);
    // Forged by another peer: the called peer's own answer is still to come.
    if (!answer->take(message))
        answer->instance->lateReplies().await(
            answer->instance->bus(), answer->cookie,
            [answer](sd_bus_message* late) { return answer->take(late); });
    return 1;
}

// The answer lives on the caller's stack: no late reply may reach it after the return.
struct ForgetLateReply {
    LateReplies& replies;
    std::uint64_t cookie;
    ~ForgetLateReply() { replies.forget(cookie); }
};

// Who may answer a call: the unique name called, or the bus for a call to the bus. A
// well-known name's owner is known only from its answer.
std::string UniqueNameOf(sd_bus_message* call)
{
    const char* destination = sd_bus_message_get_destination(call);
    if (destination == nullptr)
        return "";
    const std::string name = destination;
    return name[0] == ':' || name == "org.freedesktop.DBus" ? name : "";
}

// Waits until one of the connections has work or the deadline passes.
void WaitForWork(const std::vector<Instance*>& instances, std::uint64_t deadline)
{
    std::vector<pollfd> fds;
    std::uint64_t wakeAt = deadline;
    for (Instance* instance : instances) {
        const int events = sd_bus_get_events(instance->bus());
        fds.push_back({sd_bus_get_fd(instance->bus()), short(events > 0 ? events : 0), 0});
        std::uint64_t timeout = UINT64_MAX;
        if (sd_bus_get_timeout(instance->bus(), &timeout) >= 0)
            wakeAt = std::min(wakeAt, timeout);
    }
    const std::uint64_t now = MonotonicNowUs();
    const int waitMs =
        wakeAt > now ? int(std::min<std::uint64_t>((wakeAt - now + 999) / 1000, 1000)) : 0;
    poll(fds.data(), fds.size(), waitMs);
}

}  // namespace

int CallAndWait(Instance& instance, sd_bus_message* call, std::uint64_t timeoutUs,
                sd_bus_error* error, MessagePtr& reply, const std::string& answerer)
{
    const std::string peer = answerer.empty() ? UniqueNameOf(call) : answerer;
    const ReplyFilter accepts = [&peer](sd_bus_message* message) {
        return peer.empty() || IsFromCalledPeer(message, peer.c_str());
    };
    return CallAndWait(instance, call, timeoutUs, error, reply, accepts);
}

int CallAndWait(Instance& instance, sd_bus_message* call, std::uint64_t timeoutUs,
                sd_bus_error* error, MessagePtr& reply, const ReplyFilter& accepts)
{
    if (timeoutUs == 0)
        timeoutUs = kDefaultTimeoutUs;
    // Inside this instance's own dispatch its connection cannot be processed: block on it alone.
    if (instance.isDispatching()) {
        sd_bus_message* raw = nullptr;
        const int called = sd_bus_call(instance.bus(), call, timeoutUs, error, &raw);
        reply.reset(raw);
        // sd_bus_call takes the first reply to its serial; a forged one fails the call.
        if (called >= 0 && !accepts(raw))
            return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "answered by another peer");
        return called;
    }

    Answer answer{&instance, accepts, 0, nullptr, false};
    sd_bus_slot* raw = nullptr;
    int r = sd_bus_call_async(instance.bus(), &raw, call, kGuarded<OnAnswer>, &answer, timeoutUs);
    if (r < 0)
        return sd_bus_error_set_errno(error, r);
    SlotPtr slot(raw);
    sd_bus_message_get_cookie(call, &answer.cookie);
    const ForgetLateReply forget{instance.lateReplies(), answer.cookie};
    const Instance::BusyScope waiting(instance);
    const std::uint64_t deadline = MonotonicNowUs() + timeoutUs;
    while (!answer.arrived && !instance.busLost() && !instance.isShutDown()) {
        if (instance.busHungUpBeforeHello())
            return sd_bus_error_set_errno(error, -ECONNRESET);
        if (MonotonicNowUs() >= deadline)
            return sd_bus_error_set_errno(error, -ETIMEDOUT);
        std::vector<Instance*> ready = InstancesOfThisThread();
        std::erase_if(ready,
                      [](Instance* other) { return other->isDispatching() || other->busLost(); });
        WaitForWork(ready, deadline);
        std::vector<DWORD> ids;
        for (Instance* other : ready)
            ids.push_back(other->id());
        // Looked up again each time: a callback may have uninitialised one of them.
        for (DWORD id : ids) {
            Instance* other = FindInstance(id);
            if (other == &instance)
                other->processUntil(&answer.arrived);
            else if (other != nullptr && !other->isDispatching() && !other->busLost())
                other->processUntil(nullptr);
        }
    }
    if (!answer.arrived)
        return sd_bus_error_set_errno(error, -ECONNRESET);
    reply = std::move(answer.reply);
    if (sd_bus_message_is_method_error(reply.get(), nullptr)) {
        r = sd_bus_error_copy(error, sd_bus_message_get_error(reply.get()));
        return r < 0 ? r : -EIO;
    }
    return 1;
}

int CallForConnect(Instance& instance, sd_bus_message* call, sd_bus_error* error, MessagePtr& reply,
                   const std::string& answerer)
{
    const std::string peer = answerer.empty() ? UniqueNameOf(call) : answerer;
    return CallForConnect(instance, call, error, reply, [&peer](sd_bus_message* message) {
        return peer.empty() || IsFromCalledPeer(message, peer.c_str());
    });
}

int CallForConnect(Instance& instance, sd_bus_message* call, sd_bus_error* error, MessagePtr& reply,
                   const ReplyFilter& accepts)
{
    const std::uint64_t timeoutUs = instance.connectTimeoutUs();
    const std::uint64_t deadlineUs = MonotonicNowUs() + timeoutUs;
    const int called = CallAndWait(instance, call, timeoutUs, error, reply, accepts);
    // sd-bus gives -ETIMEDOUT for the bus's NoReply too: a timeout comes at the deadline.
    if (called == -ETIMEDOUT && MonotonicNowUs() >= deadlineUs)
        instance.noteConnectUnanswered();
    return called;
}

int CallTransaction(Instance& instance, sd_bus_message* call, DWORD timeoutMs, sd_bus_error* error,
                    MessagePtr& reply, bool* timedOut)
{
    const std::uint64_t timeoutUs =
        timeoutMs != 0 ? std::uint64_t(timeoutMs) * 1000 : kDefaultTimeoutUs;
    const std::uint64_t deadlineUs = MonotonicNowUs() + timeoutUs;
    const int called = CallAndWait(instance, call, timeoutUs, error, reply);
    // A synchronous call can leave other messages queued inside sd-bus.
    instance.rearm();
    // A timeout comes at the deadline, never before it.
    *timedOut = called == -ETIMEDOUT && MonotonicNowUs() >= deadlineUs;
    return called;
}

}  // namespace dde
