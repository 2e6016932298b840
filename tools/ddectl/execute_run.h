#pragma once
// ddectl execute: one command, or one a line from standard input, on one conversation, with up
// to a number of executes in flight; each answer on standard output, in the commands' order.

#include <optional>
#include <string>

class ClientSession;

struct ExecuteSettings {
    bool fromStandardInput = false;
    std::string command;  // UTF-8, when not from standard input
    long inFlight = 1;
    long timeoutMs = 5000;
    bool json = false;
};

// The Windows-1252 bytes of a command; nothing, and the reason in error, for a command that
// cannot be sent: not Windows-1252, or too long.
std::optional<std::string> CommandBytes(const std::string& utf8, std::string& error);

// The exit code: that of the one command; with standard input, 64 when it could not be read to
// its end, else the first non-zero one of its commands'.
int RunExecute(ClientSession& session, const ExecuteSettings& settings);
