#pragma once
// ddectl execute: one command, or one a line from standard input, on one conversation, with up
// to a number of executes in flight; each answer on standard output, in the commands' order.

#include <string>

class ClientSession;

struct ExecuteSettings {
    bool fromStandardInput = false;
    std::string command;  // UTF-8, when not from standard input
    long inFlight = 1;
    long timeoutMs = 5000;
    bool json = false;
};

// The exit code: that of the one command, or the first non-zero one of standard input's.
int RunExecute(ClientSession& session, const ExecuteSettings& settings);
