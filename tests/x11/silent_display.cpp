#include "silent_display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace {

// Far above the numbers that X servers take from 0 upwards; a number in use is skipped.
constexpr int kFirstNumber = 2000;
constexpr int kLastNumber = 2999;

bool Bind(int socket, int number)
{
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Abstract: a NUL, then the name, with no terminator counted.
    std::memcpy(address.sun_path + 1, path.data(), path.size());
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    return bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

}  // namespace

SilentDisplay::SilentDisplay()
{
    for (int number = kFirstNumber; number <= kLastNumber; ++number) {
        const int candidate = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (candidate < 0)
            return;
        if (Bind(candidate, number) && listen(candidate, SOMAXCONN) == 0) {
            m_socket = candidate;
            m_name = ":" + std::to_string(number);
            return;
        }
        close(candidate);
    }
}

SilentDisplay::~SilentDisplay()
{
    // Closing resets the connections still waiting: their clients stop waiting too.
    if (m_socket >= 0)
        close(m_socket);
}
