#pragma once
// A datagram socket on which a started program says that it is ready
// (NOTIFY_SOCKET and READY=1, as sd_notify sends them).

#include <chrono>
#include <string>

#include "unique_fd.h"

class NotifySocket {
public:
    NotifySocket();

    bool isOpen() const { return !m_address.empty(); }
    // The value for NOTIFY_SOCKET: an abstract address, written with a leading '@'.
    const std::string& address() const { return m_address; }
    // Returns true when a datagram with the line READY=1 came within timeout.
    // Gives up early, once ended (when not -1) is readable or hung up: the
    // program has ended, and what it said before is already here.
    bool waitForReady(std::chrono::milliseconds timeout, int ended = -1) const;

private:
    UniqueFd m_socket;
    std::string m_address;
};
