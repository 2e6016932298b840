// A program for WinExec's tests: writes what it was started with into a record
// file, then says READY=1 at once, after a while, or never, and lives on for two
// minutes (longer than the test may run), as a server would, unless it is ended; or it ends at once
// without a word.
//   winexec_probe RECORD now|later|never|exit [ARGUMENTS...]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <dirent.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string OpenDescriptors()
{
    std::string list;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder)
        return "?";
    while (const dirent* entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || std::stoi(std::string(name)) == dirfd(folder))
            continue;
        list += (list.empty() ? "" : " ") + std::string(name);
    }
    closedir(folder);
    return list;
}

// Every NOTIFY_SOCKET of the environment, not only the one that getenv finds.
std::string NotifySockets()
{
    constexpr std::string_view kVariable = "NOTIFY_SOCKET=";
    std::string list;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text = *entry;
        if (text.substr(0, kVariable.size()) == kVariable)
            list += (list.empty() ? "" : "|") + std::string(text.substr(kVariable.size()));
    }
    return list;
}

// A line of /proc/self/status such as SigBlk (blocked) or SigIgn (ignored signals).
std::string Status(std::string_view field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
            return line.substr(line.find_first_not_of(" \t", field.size() + 1));
    }
    return "?";
}

std::string Target(int fd)
{
    std::error_code error;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error).string();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const std::string record = argv[1];
    const std::string_view readiness = argv[2];
    const char* hint = std::getenv("VELMO_SHOW_COMMAND");

    std::string arguments;
    for (int i = 3; i < argc; ++i)
        arguments += std::string(i > 3 ? "|" : "") + argv[i];
    std::error_code error;

    // Listed before the record file itself is open.
    const std::string descriptors = OpenDescriptors();
    std::ofstream out(record + ".part");
    out << "fds " << descriptors << '\n';
    out << "pid " << getpid() << '\n'
        << "sid " << getsid(0) << '\n'
        << "exe " << fs::read_symlink("/proc/self/exe", error).string() << '\n'
        << "hint " << (hint ? hint : "(none)") << '\n'
        << "arguments " << arguments << '\n'
        << "stdin " << Target(0) << '\n'
        << "stdout " << Target(1) << '\n'
        << "stderr " << Target(2) << '\n'
        << "notify " << NotifySockets() << '\n'
        << "blocked " << Status("SigBlk") << '\n'
        << "ignored " << Status("SigIgn") << '\n';

    if (readiness == "later")
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const bool says = readiness == "now" || readiness == "later";
    if (says)
        out << "ready\n";
    out.close();
    // The test reads the record whole or not at all.
    fs::rename(record + ".part", record, error);

    if (readiness == "exit")
        return 3;
    if (says)
        sd_notify(0, "READY=1");
    std::this_thread::sleep_for(std::chrono::seconds(120));
    return 0;
}
