#pragma once
// The program and process behind a client's unique bus name, as "program[pid]": the bus
// tells the process (org.freedesktop.DBus.GetConnectionUnixProcessID), /proc/PID/comm its
// program.

#include <QObject>

#include <functional>
#include <string>

struct ClientProcess {
    std::string name;     // "program[pid]"; empty when it could not be told
    std::string problem;  // why not
};

using ClientProcessAnswer = std::function<void(const ClientProcess&)>;

// Asks without waiting: answer runs from the event loop once the bus has told, or failed to
// within a second, unless context has been destroyed by then.
void AskClientProcess(const std::string& uniqueName, QObject* context, ClientProcessAnswer answer);

// How a server asks: AskClientProcess, or a test's stand-in that answers late.
using ClientProcessLookup =
    std::function<void(const std::string& uniqueName, QObject* context, ClientProcessAnswer)>;
