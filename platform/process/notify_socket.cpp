#include "notify_socket.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <string_view>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace {

bool SaysReady(std::string_view message)
{
    while (!message.empty()) {
        const std::size_t newline = message.find('\n');
        if (message.substr(0, newline) == "READY=1")
            return true;
        message =
            newline == std::string_view::npos ? std::string_view() : message.substr(newline + 1);
    }
    return false;
}

// Reads every datagram that is waiting; true when one of them says READY=1.
bool DrainSaysReady(int socket)
{
    bool ready = false;
    char buffer[4096];
    for (;;) {
        const ssize_t size = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (size < 0)
            return ready;
        ready = ready || SaysReady({buffer, std::size_t(size)});
    }
}

}  // namespace

NotifySocket::NotifySocket() : m_socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
    if (!m_socket.isValid())
        return;
    // Binding only the address family makes the kernel pick a free abstract
    // name: nothing to clean up in the file system, no name to collide with.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (::bind(m_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)) != 0)
        return;
    socklen_t length = sizeof address;
    if (::getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    const std::size_t nameLength = length - offsetof(sockaddr_un, sun_path) - 1;
    m_address = "@" + std::string(address.sun_path + 1, nameLength);
}

bool NotifySocket::waitForReady(std::chrono::milliseconds timeout, int ended) const
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        // poll skips an entry whose descriptor is negative.
        pollfd watch[2]{{m_socket.get(), POLLIN, 0}, {ended, POLLIN, 0}};
        const int events = ::poll(watch, 2, int(std::min<decltype(left)>(left, INT_MAX)));
        if (events < 0 && errno != EINTR)
            return false;
        if (events <= 0)
            continue;
        if (watch[0].revents != 0 && DrainSaysReady(m_socket.get()))
            return true;
        if (watch[1].revents != 0)
            return DrainSaysReady(m_socket.get());
    }
}
