#pragma once
// Whole processes for tools_bench: started with their standard streams on files, timed from
// the spawn to their end, and their output read back from those files.

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct StreamFiles {
    std::string in = "/dev/null";
    std::string out = "/dev/null";
    std::string err = "/dev/null";
};

struct TimedRun {
    int exitCode = -1;  // -1: not started, or ended by a signal
    double seconds = 0;
};

// Runs the program (arguments[0], a path) to its end.
TimedRun RunTimed(const std::vector<std::string>& arguments, const StreamFiles& files);

// A program that runs beside the measurements until Stop() or the object's end.
class Background {
public:
    Background(const std::vector<std::string>& arguments, const StreamFiles& files);
    ~Background() { stop(SIGKILL); }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool isRunning() const { return m_pid > 0; }
    // Sends the signal and waits for the end: the exit code, or -1.
    int stop(int signal);

private:
    pid_t m_pid = -1;
};

// The median and quartiles of a run's figures.
struct Spread {
    double median = 0, lowerQuartile = 0, upperQuartile = 0;
};
Spread SpreadOf(std::vector<double> values);

std::size_t FileSize(const std::string& path);
// The file's text from offset on.
std::string ReadFrom(const std::string& path, std::size_t offset = 0);

// The lines that a program appends to a file, read as they come.
class FileTail {
public:
    explicit FileTail(std::string path, std::size_t offset = 0)
        : m_path(std::move(path)), m_offset(offset)
    { }
    // Hands each new complete line to take until take returns true (then true), looking every
    // few milliseconds; false when timeoutMs passed first.
    bool readUntil(const std::function<bool(std::string_view)>& take, int timeoutMs);

private:
    std::string m_path;
    std::size_t m_offset;
    std::string m_partial;
};

}  // namespace bench
