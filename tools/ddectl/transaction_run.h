#pragma once
// ddectl request, poke and advise: one item of an open conversation.

#include <string>

class ClientSession;

struct TransactionSettings {
    std::string item;  // Windows-1252
    std::string data;  // poke: Windows-1252, sent with a terminating NUL
    long timeoutMs = 5000;
    bool json = false;
};

// The exit code; request prints the item's text, poke its answer.
int RunRequest(ClientSession& session, const TransactionSettings& settings);
int RunPoke(ClientSession& session, const TransactionSettings& settings);
// Prints the item's text at each update until SIGINT or SIGTERM (0), or the server's end (5).
int RunAdvise(ClientSession& session, const TransactionSettings& settings);
