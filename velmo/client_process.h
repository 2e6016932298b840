#pragma once
// The program and process behind a client's unique bus name, as "program[pid]": the bus
// tells the process (org.freedesktop.DBus.GetConnectionUnixProcessID), /proc/PID/comm its
// program. Asked through QtDBus without blocking: the answer comes from the event loop.

#include <QObject>

#include <functional>
#include <string>

// Gets the name, or an empty name and why the bus or /proc could not tell. Not called
// once the context has gone.
using ClientNamed = std::function<void(const std::string& name, const std::string& problem)>;
void AskClientProcess(const std::string& uniqueName, QObject* context, ClientNamed done);
