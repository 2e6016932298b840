#pragma once
// ddectl request, poke and advise: one item of an open conversation.

#include <string>

class ClientSession;

struct TransactionSettings {
    std::string item;  // Windows-1252
    std::string data;  // poke: Windows-1252, sent with a terminating NUL
    long timeoutMs = 5000;
    bool json = false;
    bool warm = false;  // advise: a warm link, whose updates are asked for by a request
};

// The exit code; request prints the item's text, poke its answer.
int RunRequest(ClientSession& session, const TransactionSettings& settings);
int RunPoke(ClientSession& session, const TransactionSettings& settings);
// Prints the item's text at each update until SIGINT or SIGTERM (0), or the server's end (5);
// for a warm link, the text that a request of the item got after each update.
int RunAdvise(ClientSession& session, const TransactionSettings& settings);
