#pragma once
// The program and process behind a client's unique bus name, as "program[pid]": the bus
// tells the process (org.freedesktop.DBus.GetConnectionUnixProcessID), /proc/PID/comm its
// program.

#include <string>

struct ClientProcess {
    std::string name;     // "program[pid]"; empty when it could not be told
    std::string problem;  // why not
};

// Asked while the client waits for an answer of ours, the client is still there to be asked:
// so the call blocks (without entering the event loop), for at most a second.
ClientProcess AskClientProcess(const std::string& uniqueName);
