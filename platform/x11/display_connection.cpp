#include "platform/x11/display_connection.h"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

// xcb_connect waits for the server's answer without a limit and cannot be interrupted: it
// runs on a connector thread, which a silent display keeps until it answers or closes the
// connection. A connector is kept for the next connection a while: starting a thread costs
// more than a local display takes to answer.
constexpr std::chrono::seconds kConnectorIdleLife{10};

struct Connector {
    std::condition_variable posted;    // a display name to connect to
    std::condition_variable finished;  // its connection, or its failure, is there
    std::string display;
    bool hasJob = false;
    xcb_connection_t* connection = nullptr;
    bool done = false;
    bool abandoned = false;  // nobody waits any more: the connector disconnects and ends
};

// Guards every connector and the idle one.
std::mutex g_mutex;

// Never destroyed: an idle connector may end while the program's statics are destroyed.
std::shared_ptr<Connector>& IdleConnector()
{
    static auto* idle = new std::shared_ptr<Connector>;
    return *idle;
}

void Serve(const std::shared_ptr<Connector>& self)
{
    std::unique_lock lock(g_mutex);
    while (self->posted.wait_for(lock, kConnectorIdleLife, [&] { return self->hasJob; })) {
        self->hasJob = false;
        const std::string display = self->display;
        lock.unlock();
        xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
        lock.lock();
        if (self->abandoned) {
            xcb_disconnect(connection);
            return;
        }
        self->connection = connection;
        self->done = true;
        self->finished.notify_one();
    }
    if (IdleConnector() == self)
        IdleConnector().reset();
}

// After a fork the child has none of the parent's threads, so no connector: the idle one is
// forgotten, not destroyed, as its condition variable still counts the parent's thread as
// waiting. The mutex is held across the fork, so that the child never finds it taken.
void HandleForks()
{
    pthread_atfork([] { g_mutex.lock(); }, [] { g_mutex.unlock(); },
                   [] {
                       new std::shared_ptr<Connector>(std::move(IdleConnector()));
                       g_mutex.unlock();
                   });
}

// The idle connector, or a new one; null when no thread can be started.
std::shared_ptr<Connector> TakeConnector()
{
    if (IdleConnector())
        return std::move(IdleConnector());
    auto connector = std::make_shared<Connector>();
    try {
        std::thread(Serve, connector).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return connector;
}

}  // namespace

DisplayConnection ConnectToDisplay(const char* name)
{
    if (!name)
        name = std::getenv("DISPLAY");  // on the caller's thread, which may change it later
    if (!name)
        return {nullptr, DisplayConnection::Failure::Unreachable};
    static std::once_flag forkHandlers;
    std::call_once(forkHandlers, HandleForks);
    std::unique_lock lock(g_mutex);
    const std::shared_ptr<Connector> connector = TakeConnector();
    if (!connector)
        return {nullptr, DisplayConnection::Failure::Unreachable};
    connector->display = name;
    connector->hasJob = true;
    connector->done = false;
    connector->posted.notify_one();
    if (!connector->finished.wait_for(lock, kDisplayAnswerLimit, [&] { return connector->done; })) {
        connector->abandoned = true;
        return {nullptr, DisplayConnection::Failure::Silent};
    }
    XcbConnection connection(connector->connection);
    if (!IdleConnector())
        IdleConnector() =
            connector;  // else that one serves the next connection, and this one ends idle
    lock.unlock();
    if (xcb_connection_has_error(connection.get()))
        return {nullptr, DisplayConnection::Failure::Unreachable};
    return {std::move(connection), DisplayConnection::Failure::None};
}

DisplayConnection ConnectToDisplayAtStart(void (*endSilent)())
{
    const char* name = std::getenv("DISPLAY");
    if (!name)
        return {nullptr, DisplayConnection::Failure::Unreachable};
    struct Watch {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
    };
    const auto watch = std::make_shared<Watch>();
    try {
        std::thread([watch, endSilent] {
            std::unique_lock lock(watch->mutex);
            if (!watch->answered.wait_for(lock, kDisplayAnswerLimit, [&] { return watch->done; }))
                endSilent();
        }).detach();
    } catch (const std::system_error&) {
        return {nullptr, DisplayConnection::Failure::Unreachable};
    }
    XcbConnection connection(xcb_connect(name, nullptr));
    {
        const std::lock_guard lock(watch->mutex);
        watch->done = true;
    }
    watch->answered.notify_one();
    if (xcb_connection_has_error(connection.get()))
        return {nullptr, DisplayConnection::Failure::Unreachable};
    return {std::move(connection), DisplayConnection::Failure::None};
}
