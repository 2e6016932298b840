// Start-up of whole programs on a private Xvfb and session bus: the time from the fork to the
// MapNotify of the program's first window, and the program's peak resident memory (VmHWM) once
// it has settled. The programs take turns, so that noise falls on each alike; medians and
// quartiles are reported, and the ratios of the medians to the last program, the baseline.
//
// Usage: startup_bench [--runs N] [--json FILE] PROGRAM... (default: client_Velmo minimal_form
// from the driver's own folder)

#include <QCoreApplication>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/xcb_handles.h"
#include "private_session.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 30;
constexpr auto kMapTimeout = std::chrono::seconds(20);
// How often the wait for the map looks whether the program has ended instead.
constexpr long long kExitCheckMs = 50;
// Long enough for the work that follows the first show (first paint, first activation).
constexpr auto kSettleTime = std::chrono::milliseconds(500);

struct Sample {
    double milliseconds;
    double mebibytes;
};

struct Program {
    std::string path;
    std::vector<Sample> samples;
};

// Peak resident set of a running process, from /proc/PID/status.
std::optional<double> PeakMebibytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:"))
            return std::stod(line.substr(6)) / 1024;  // in kB
    }
    return std::nullopt;
}

void Stop(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void DropPendingEvents(xcb_connection_t* connection)
{
    while (XcbReply<xcb_generic_event_t>(xcb_poll_for_event(connection))) { }
}

bool HasEnded(pid_t pid)
{
    // WNOWAIT: the process stays a zombie, to be reaped by Stop, so its id cannot be reused.
    siginfo_t info{};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits for a top-level window to be mapped; false on time-out, a lost connection, or the
// program's end.
bool WaitForMap(xcb_connection_t* connection, pid_t pid, Clock::time_point deadline)
{
    const int fd = xcb_get_file_descriptor(connection);
    while (Clock::now() < deadline) {
        while (XcbReply<xcb_generic_event_t> event{xcb_poll_for_event(connection)}) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                continue;
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event.get());
            if (!map->override_redirect)
                return true;
        }
        if (xcb_connection_has_error(connection) || HasEnded(pid))
            return false;
        pollfd readable{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        poll(&readable, 1, int(std::clamp<long long>(left.count(), 0, kExitCheckMs)));
    }
    return false;
}

std::optional<Sample> MeasureOnce(xcb_connection_t* connection, const std::string& path)
{
    DropPendingEvents(connection);
    std::vector<char> program(path.begin(), path.end());
    program.push_back('\0');
    char* argv[] = {program.data(), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.data(), nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "startup_bench: cannot start %s\n", path.c_str());
        return std::nullopt;
    }
    const bool mapped = WaitForMap(connection, pid, start + kMapTimeout);
    const Clock::time_point mappedAt = Clock::now();
    if (!mapped) {
        std::fprintf(stderr, "startup_bench: %s mapped no window\n", path.c_str());
        Stop(pid);
        return std::nullopt;
    }
    std::this_thread::sleep_for(kSettleTime);
    const std::optional<double> peak = PeakMebibytes(pid);
    Stop(pid);
    if (!peak)
        return std::nullopt;
    return Sample{std::chrono::duration<double, std::milli>(mappedAt - start).count(), *peak};
}

// A private folder (mode 0700) that goes with the object.
class RuntimeFolder {
public:
    RuntimeFolder()
    {
        char path[] = "/tmp/startup_bench.XXXXXX";
        if (mkdtemp(path))
            m_path = path;
    }
    ~RuntimeFolder()
    {
        if (!m_path.empty())
            std::filesystem::remove_all(m_path);
    }
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

struct Summary {
    double median, lowerQuartile, upperQuartile, minimum, maximum;
};

double Quantile(const std::vector<double>& sorted, double q)
{
    const double position = q * double(sorted.size() - 1);
    const auto below = std::size_t(position);
    const std::size_t above = std::min(below + 1, sorted.size() - 1);
    return sorted[below] + (position - double(below)) * (sorted[above] - sorted[below]);
}

Summary Summarise(const std::vector<Sample>& samples, double Sample::*field)
{
    std::vector<double> values;
    for (const Sample& sample : samples)
        values.push_back(sample.*field);
    std::sort(values.begin(), values.end());
    return {Quantile(values, 0.5), Quantile(values, 0.25), Quantile(values, 0.75), values.front(),
            values.back()};
}

std::string BaseName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

void Print(const Program& program, const Program& baseline)
{
    const Summary time = Summarise(program.samples, &Sample::milliseconds);
    const Summary memory = Summarise(program.samples, &Sample::mebibytes);
    const double baseTime = Summarise(baseline.samples, &Sample::milliseconds).median;
    const double baseMemory = Summarise(baseline.samples, &Sample::mebibytes).median;
    std::printf("%-14s start-up %7.1f ms (quartiles %.1f-%.1f, range %.1f-%.1f) x%.2f   "
                "peak RSS %6.1f MiB (quartiles %.1f-%.1f) x%.2f   runs %zu\n",
                BaseName(program.path).c_str(), time.median, time.lowerQuartile, time.upperQuartile,
                time.minimum, time.maximum, time.median / baseTime, memory.median,
                memory.lowerQuartile, memory.upperQuartile, memory.median / baseMemory,
                program.samples.size());
}

void WriteJson(const std::string& file, const std::vector<Program>& programs)
{
    std::ofstream out(file);
    out << "{\"benchmark\": \"startup\", \"programs\": [";
    for (std::size_t i = 0; i < programs.size(); ++i) {
        const Summary time = Summarise(programs[i].samples, &Sample::milliseconds);
        const Summary memory = Summarise(programs[i].samples, &Sample::mebibytes);
        out << (i ? ", " : "") << "{\"name\": \"" << BaseName(programs[i].path)
            << "\", \"runs\": " << programs[i].samples.size()
            << ", \"startup_ms_median\": " << time.median
            << ", \"startup_ms_q1\": " << time.lowerQuartile
            << ", \"startup_ms_q3\": " << time.upperQuartile
            << ", \"peak_rss_mib_median\": " << memory.median
            << ", \"peak_rss_mib_q1\": " << memory.lowerQuartile
            << ", \"peak_rss_mib_q3\": " << memory.upperQuartile << "}";
    }
    out << "]}\n";
}

}  // namespace

int main(int argc, char* argv[])
{
    int runs = kDefaultRuns;
    std::string jsonFile;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--runs" && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (argument == "--json" && i + 1 < argc)
            jsonFile = argv[++i];
        else if (argument.starts_with("-")) {
            std::fprintf(stderr, "usage: startup_bench [--runs N] [--json FILE] PROGRAM...\n");
            return 2;
        } else
            programs.push_back({argument, {}});
    }
    if (runs < 1) {
        std::fprintf(stderr, "startup_bench: --runs needs a count of 1 or more\n");
        return 2;
    }
    if (programs.empty()) {
        const std::string self = argv[0];
        const std::string folder = self.substr(0, self.find_last_of('/') + 1);
        programs = {{folder + "client_Velmo", {}}, {folder + "minimal_form", {}}};
    }

    // The programs get the private display and bus, Qt's X11 platform, and a runtime folder of
    // their own, as a desktop session would give them.
    unsetenv("QT_QPA_PLATFORM");
    const RuntimeFolder runtimeFolder;
    if (runtimeFolder.path().empty()) {
        std::fputs("startup_bench: cannot make a runtime folder\n", stderr);
        return 1;
    }
    setenv("XDG_RUNTIME_DIR", runtimeFolder.path().c_str(), 1);
    QCoreApplication application(argc, argv);
    PrivateBus bus;
    PrivateDisplay display;
    if (!bus.isRunning() || !display.isRunning()) {
        std::fputs("startup_bench: cannot start a private session bus and Xvfb\n", stderr);
        return 1;
    }
    XcbConnection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get())) {
        std::fputs("startup_bench: cannot reach the private Xvfb\n", stderr);
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    XcbReply<xcb_generic_error_t> error(xcb_request_check(
        connection.get(),
        xcb_change_window_attributes_checked(connection.get(), root, XCB_CW_EVENT_MASK, &mask)));
    if (error) {
        std::fputs("startup_bench: cannot watch the root window\n", stderr);
        return 1;
    }

    // One unmeasured run each: the first start reads the libraries and fonts from disk.
    for (Program& program : programs) {
        if (!MeasureOnce(connection.get(), program.path))
            return 1;
    }
    for (int run = 0; run < runs; ++run) {
        for (Program& program : programs) {
            const std::optional<Sample> sample = MeasureOnce(connection.get(), program.path);
            if (!sample)
                return 1;
            program.samples.push_back(*sample);
        }
    }
    for (const Program& program : programs)
        Print(program, programs.back());
    if (!jsonFile.empty())
        WriteJson(jsonFile, programs);
    return 0;
}
