#include "platform/x11/display_connection.h"

#include <X11/Xauth.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace {

// xcb_connect waits for the server's answer without a limit and cannot be interrupted: it
// runs on a connector thread, which a silent display keeps until it answers or closes the
// connection. A display of this machine is connected on the caller's thread instead, its
// socket ours, while the connector watches and shuts the socket down should the display stay
// silent: handing the connection to a thread and back costs more than the handshake. A
// connector is kept for the next connection a while: starting a thread costs more still.
constexpr std::chrono::seconds kConnectorIdleLife{10};

struct Connector {
    std::condition_variable posted;    // a job, or the end of the watch
    std::condition_variable finished;  // its connection, or its failure, is there
    bool hasJob = false;
    // The job: a display name to connect to, or a socket to watch (a duplicate of the
    // connection's, so that it is never another's by the time the watch fires).
    std::string display;
    int watched = -1;
    xcb_connection_t* connection = nullptr;
    bool done = false;       // the connection is there, or the watch is over
    bool abandoned = false;  // nobody waits any more: the connector disconnects and ends
    bool fired = false;      // the watched display stayed silent: its socket is shut down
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
        if (self->watched >= 0) {
            if (!self->posted.wait_for(lock, kDisplayAnswerLimit, [&] { return self->done; })) {
                shutdown(self->watched, SHUT_RDWR);
                self->fired = true;
            }
            continue;
        }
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

// The socket of a display of this machine (":N", "unix:N"), as libxcb opens it: the abstract
// one, else the file. -1 for another display, or one that takes no connection.
int OpenLocalDisplay(const char* name, int* number)
{
    char* host = nullptr;
    if (!xcb_parse_display(name, &host, number, nullptr))
        return -1;
    const bool local = host[0] == '\0' || std::strcmp(host, "unix") == 0;
    std::free(host);
    if (!local)
        return -1;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(*number);
    for (const std::size_t nameStart : {1, 0}) {  // abstract: a NUL, then the name
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (socket < 0)
            return -1;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + nameStart, path.data(), path.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + nameStart + path.size());
        if (connect(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0)
            return socket;
        close(socket);
    }
    return -1;
}

// The cookie that libxcb sends to a display of this machine: its X authority entry.
using AuthEntry = std::unique_ptr<Xauth, decltype(&XauDisposeAuth)>;
AuthEntry LocalAuth(int number)
{
    char host[256] = {};
    const std::string display = std::to_string(number);
    char cookie[] = "MIT-MAGIC-COOKIE-1";
    char* names[] = {cookie};
    const int lengths[] = {int(sizeof cookie - 1)};
    Xauth* found = gethostname(host, sizeof host - 1) != 0
                       ? nullptr
                       : XauGetBestAuthByAddr(FamilyLocal, (unsigned short)std::strlen(host), host,
                                              (unsigned short)display.size(), display.c_str(), 1,
                                              names, lengths);
    return {found, XauDisposeAuth};
}

// A display of this machine, connected on this thread while a connector watches; nothing when
// it is none, or when the handshake failed otherwise than by silence (xcb_connect then tries
// in its own ways, such as another authorization).
std::optional<DisplayConnection> ConnectLocally(const char* name)
{
    int number = 0;
    const int socket = OpenLocalDisplay(name, &number);
    if (socket < 0)
        return std::nullopt;
    std::unique_lock lock(g_mutex);
    const std::shared_ptr<Connector> connector = TakeConnector();
    const int watched = connector ? dup(socket) : -1;
    if (watched < 0) {
        close(socket);
        return std::nullopt;
    }
    connector->watched = watched;
    connector->done = connector->fired = false;
    connector->hasJob = true;
    connector->posted.notify_one();
    lock.unlock();

    const AuthEntry auth = LocalAuth(number);
    xcb_auth_info_t info{};
    if (auth)
        info = {auth->name_length, auth->name, auth->data_length, auth->data};
    XcbConnection connection(xcb_connect_to_fd(socket, auth ? &info : nullptr));  // owns socket

    lock.lock();
    connector->done = true;
    connector->hasJob = false;  // a watch that it has not begun yet
    connector->watched = -1;
    const bool silent = connector->fired;
    connector->posted.notify_one();
    if (!IdleConnector())
        IdleConnector() = connector;
    lock.unlock();
    close(watched);
    if (silent)
        return DisplayConnection{nullptr, DisplayConnection::Failure::Silent};
    if (xcb_connection_has_error(connection.get()))
        return std::nullopt;
    return DisplayConnection{std::move(connection), DisplayConnection::Failure::None};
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
    if (std::optional<DisplayConnection> local = ConnectLocally(name))
        return std::move(*local);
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
