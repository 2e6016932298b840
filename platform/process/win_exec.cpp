#include "win_exec.h"

#include <chrono>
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

bool SetsVariable(std::string_view entry, std::string_view variable)
{
    return entry.size() > variable.size() && entry.substr(0, variable.size()) == variable &&
           entry[variable.size()] == '=';
}

// Our environment, with the readiness socket and the show hint set for the program.
std::vector<std::string> ProgramEnvironment(const std::string& notifySocket, UINT showCommand)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (!SetsVariable(*entry, "NOTIFY_SOCKET") && !SetsVariable(*entry, kShowHintVariable))
            environment.emplace_back(*entry);
    }
    environment.push_back("NOTIFY_SOCKET=" + notifySocket);
    environment.push_back(std::string(kShowHintVariable) + "=" + std::to_string(showCommand));
    return environment;
}

}  // namespace

UINT WinExec(const char* commandLine, UINT showCommand)
{
    const std::vector<std::string> words = SplitOnBlanks(commandLine ? commandLine : "");
    if (words.empty())
        return ERROR_FILE_NOT_FOUND;
    const ProgramLookup program = FindProgram(words.front());
    if (program.error != 0)
        return program.error;
    const NotifySocket notifySocket;
    if (!notifySocket.isOpen())
        return ERROR_OUT_OF_RESOURCES;
    const UINT error =
        SpawnDetached(program.path, words, ProgramEnvironment(notifySocket.address(), showCommand));
    if (error != 0)
        return error;
    notifySocket.waitForReady(kReadyTimeout);
    return kStarted;
}
