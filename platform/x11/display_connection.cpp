#include "platform/x11/display_connection.h"

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace {

// What the connecting thread hands over, or disconnects itself once nobody waits for it.
struct Attempt {
    std::mutex mutex;
    std::condition_variable finished;
    xcb_connection_t* connection = nullptr;
    bool done = false;
    bool abandoned = false;
};

void Connect(const std::shared_ptr<Attempt>& attempt, const std::string& name)
{
    xcb_connection_t* connection = xcb_connect(name.c_str(), nullptr);
    const std::lock_guard lock(attempt->mutex);
    if (attempt->abandoned) {
        xcb_disconnect(connection);
        return;
    }
    attempt->connection = connection;
    attempt->done = true;
    attempt->finished.notify_one();
}

}  // namespace

DisplayConnection ConnectToDisplay(const char* name)
{
    // xcb_connect waits for the server's answer without a limit and cannot be
    // interrupted: it runs on a thread of its own, which a silent display keeps
    // until it answers or closes the connection.
    if (!name)
        name = std::getenv("DISPLAY");  // on the caller's thread, which may change it later
    if (!name)
        return {nullptr, DisplayConnection::Failure::Unreachable};
    auto attempt = std::make_shared<Attempt>();
    try {
        std::thread(Connect, attempt, std::string(name)).detach();
    } catch (const std::system_error&) {
        return {nullptr, DisplayConnection::Failure::Unreachable};
    }
    std::unique_lock lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, kDisplayAnswerLimit, [&] { return attempt->done; })) {
        attempt->abandoned = true;
        return {nullptr, DisplayConnection::Failure::Silent};
    }
    XcbConnection connection(attempt->connection);
    if (xcb_connection_has_error(connection.get()))
        return {nullptr, DisplayConnection::Failure::Unreachable};
    return {std::move(connection), DisplayConnection::Failure::None};
}
