/*
 * Starts programs with posix_spawn, their standard streams redirected to files, and collects them
 * with waitpid. RunTimed blocks until its program ends, while Background keeps the pid so that
 * stop can signal and reap it later. Output comes back through the files: ReadFrom reads from an
 * offset, and FileTail builds on it to hand over lines as they are completed.
 */
#include "bench/tools_bench_processes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLookEvery = std::chrono::milliseconds(5);

pid_t Spawn(const std::vector<std::string>& arguments, const StreamFiles& files)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, files.in.c_str(), O_RDONLY, 0);
    // O_APPEND keeps what earlier runs wrote, and lets out and err name the same file without
    // overwriting each other.
    posix_spawn_file_actions_addopen(&actions, 1, files.out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, files.err.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int Reap(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace

TimedRun RunTimed(const std::vector<std::string>& arguments, const StreamFiles& files)
{
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn(arguments, files);
    if (pid < 0)
        return {};
    const int code = Reap(pid);
    return {code, std::chrono::duration<double>(Clock::now() - start).count()};
}

Background::Background(const std::vector<std::string>& arguments, const StreamFiles& files)
    : m_pid(Spawn(arguments, files))
{ }

int Background::stop(int signal)
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, signal);
    const int code = Reap(m_pid);
    // Once reaped, the pid may be given to another process; clearing it makes a later stop, such
    // as the destructor's, return -1 without signalling.
    m_pid = -1;
    return code;
}

Spread SpreadOf(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // Integer division rounds the index down, without interpolation: of four sorted values, the
    // quartiles and median are those at indexes 0, 1 and 2.
    const auto at = [&](std::size_t quarters) {
        return values[(values.size() - 1) * quarters / 4];
    };
    return {at(2), at(1), at(3)};
}

std::size_t FileSize(const std::string& path)
{
    struct stat facts { };
    return stat(path.c_str(), &facts) == 0 ? std::size_t(facts.st_size) : 0;
}

std::string ReadFrom(const std::string& path, std::size_t offset)
{
    std::ifstream file(path, std::ios::binary);
    file.seekg(std::streamoff(offset));
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The file is looked at once even with a timeout of 0. The view given to take points into
// m_partial, so it is valid only during that call.
bool FileTail::readUntil(const std::function<bool(std::string_view)>& take, int timeoutMs)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const std::string more = ReadFrom(m_path, m_offset);
        m_offset += more.size();
        m_partial += more;
        std::size_t start = 0;
        for (std::size_t end; (end = m_partial.find('\n', start)) != std::string::npos;
             start = end + 1) {
            if (take(std::string_view(m_partial).substr(start, end - start))) {
                // Lines after the taken one stay in m_partial, and the next call offers them
                // first.
                m_partial.erase(0, end + 1);
                return true;
            }
        }
        // Keeps only the unfinished line: "ab\ncd" leaves "cd", which the next read completes.
        m_partial.erase(0, start);
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(kLookEvery);
    }
}

}  // namespace bench
