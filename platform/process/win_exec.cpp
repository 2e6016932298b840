/*
 * Runs a command line from lookup to readiness: StartProgram splits it, finds the program, opens
 * the notify socket, spawns the program with that socket's address in its environment, and waits.
 * An error before the program runs is returned as its code; after that the result is kStarted.
 * WinExec adds the wait limit, which ReadyLimit takes from the environment.
 */
#include "win_exec.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "detached_spawn.h"
#include "notify_socket.h"
#include "program_lookup.h"

namespace {

// Anything above 31 means started.
constexpr UINT kStarted = 33;
constexpr std::chrono::milliseconds kReadyTimeout{5000};
constexpr std::chrono::milliseconds kLongestReadyLimit = std::chrono::hours(24);

bool SetsVariable(std::string_view entry, std::string_view variable)
{
    // The '=' must follow directly, so that NOTIFY_SOCKET does not match an entry such as
    // NOTIFY_SOCKET_X=1.
    return entry.size() > variable.size() && entry.substr(0, variable.size()) == variable
           && entry[variable.size()] == '=';
}

// Our environment, with the readiness socket and the show hint set for the program.
std::vector<std::string> ProgramEnvironment(const std::string& notifySocket, UINT showCommand)
{
    std::vector<std::string> environment;
    // Inherited values are left out rather than followed by ours, since a program that finds a
    // name twice may well take the first.
    for (char** entry = environ; *entry; ++entry) {
        if (!SetsVariable(*entry, "NOTIFY_SOCKET") && !SetsVariable(*entry, kShowHintVariable))
            environment.emplace_back(*entry);
    }
    environment.push_back("NOTIFY_SOCKET=" + notifySocket);
    environment.push_back(std::string(kShowHintVariable) + "=" + std::to_string(showCommand));
    return environment;
}

}  // namespace

UINT StartProgram(const char* commandLine, UINT showCommand, std::chrono::milliseconds readyLimit)
{
    const std::vector<std::string> words = SplitOnBlanks(commandLine ? commandLine : "");
    if (words.empty())
        return ERROR_FILE_NOT_FOUND;
    const ProgramLookup program = FindProgram(words.front());
    if (program.error != 0)
        return program.error;
    // Bound before the program starts, so that its address can be passed on and an early READY=1
    // waits in the socket.
    const NotifySocket notifySocket;
    if (!notifySocket.isOpen())
        return ERROR_OUT_OF_RESOURCES;
    // The program sees the first word as typed in argv[0], while the path that is run is the one
    // found.
    const SpawnedProgram started =
        SpawnDetached(program.path, words, ProgramEnvironment(notifySocket.address(), showCommand));
    if (!started.started())
        return started.error;
    // The result is not used: a program that stays silent or ends early was started all the same.
    notifySocket.waitForReady(readyLimit, started.ended.get());
    return kStarted;
}

std::chrono::milliseconds ReadyLimit()
{
    const char* value = std::getenv(kReadyLimitVariable);
    if (!value)
        return kReadyTimeout;
    const char* end = value + std::strlen(value);
    std::chrono::milliseconds::rep milliseconds = 0;
    const auto [last, error] = std::from_chars(value, end, milliseconds);
    // The whole value must be digits within the range: "250" passes and so does "0", which means
    // no wait, while "250ms" stops short of the end, "-1" is below 0 and an empty value or one too
    // large for the type sets error.
    if (error == std::errc() && last == end && last != value && milliseconds >= 0
        && std::chrono::milliseconds(milliseconds) <= kLongestReadyLimit)
        return std::chrono::milliseconds(milliseconds);
    std::fprintf(stderr, "%s=\"%s\" is no number of milliseconds from 0 to %lld: waiting %lld ms\n",
                 kReadyLimitVariable, value, static_cast<long long>(kLongestReadyLimit.count()),
                 static_cast<long long>(kReadyTimeout.count()));
    return kReadyTimeout;
}

UINT WinExec(const char* commandLine, UINT showCommand)
{
    return StartProgram(commandLine, showCommand, ReadyLimit());
}
