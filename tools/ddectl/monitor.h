#pragma once
// ddectl monitor: the DDE events on the session bus, one a line, until SIGINT or SIGTERM.

#include <optional>
#include <string>

// service: Windows-1252 bytes; none for every service. The bus's answer to the hello is waited
// for timeoutMs at most. The exit code.
int RunMonitor(const std::optional<std::string>& service, bool json, long timeoutMs);
