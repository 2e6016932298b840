// FindWindowA among 20 top-level windows on a private Xvfb, against reading the 20 titles with
// pipelined xcb requests on an open connection (the floor), the same from a new connection, and
// `xdotool search --name` as a whole process.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/x11/find_window.h"
#include "platform/x11/xcb_handles.h"
#include "private_session.h"
#include "test_windows.h"

extern char** environ;

namespace {

constexpr int kWindowCount = 20;
// The last window made: every search reads all the titles before it.
constexpr char kSoughtTitle[] = "Velmo";

std::string TitleOf(int index)
{
    return index == kWindowCount - 1 ? kSoughtTitle : "Window " + std::to_string(index);
}

// The 20 windows, made once for the whole run.
class Desktop {
public:
    Desktop()
    {
        for (int i = 0; i < kWindowCount; ++i) {
            const std::string title = TitleOf(i);
            m_windows.push_back(
                m_testWindows.create({title, title, WindowToCreate::State::Mapped}));
        }
    }
    bool isReady() const { return m_testWindows.isConnected(); }
    const std::vector<xcb_window_t>& windows() const { return m_windows; }

private:
    TestWindows m_testWindows;
    std::vector<xcb_window_t> m_windows;
};

Desktop* g_desktop = nullptr;

xcb_atom_t Intern(xcb_connection_t* connection, const char* name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// All get_property requests go out first, then the replies are read: one round trip.
bool TitlesContain(xcb_connection_t* connection, const std::vector<xcb_window_t>& windows,
                   xcb_atom_t netWmName, std::string_view wanted)
{
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(windows.size());
    for (const xcb_window_t window : windows)
        cookies.push_back(
            xcb_get_property(connection, 0, window, netWmName, XCB_GET_PROPERTY_TYPE_ANY, 0, 256));
    bool found = false;
    for (const auto cookie : cookies) {
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection, cookie, nullptr));
        if (reply
            && std::string_view(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                std::size_t(xcb_get_property_value_length(reply.get())))
                   == wanted)
            found = true;
    }
    return found;
}

// One request and its reply on an open connection: the least that any search costs.
void RoundTrip(benchmark::State& state)
{
    XcbConnection connection(xcb_connect(nullptr, nullptr));
    for (auto _ : state) {
        XcbReply<xcb_get_input_focus_reply_t> reply(xcb_get_input_focus_reply(
            connection.get(), xcb_get_input_focus(connection.get()), nullptr));
        benchmark::DoNotOptimize(reply.get());
    }
}

void FindWindowA_20(benchmark::State& state)
{
    for (auto _ : state) {
        if (FindWindowA(nullptr, kSoughtTitle) == 0) {
            state.SkipWithError("FindWindowA did not find the window");
            break;
        }
    }
}

void PipelinedTitles_OpenConnection(benchmark::State& state)
{
    XcbConnection connection(xcb_connect(nullptr, nullptr));
    const xcb_atom_t netWmName = Intern(connection.get(), "_NET_WM_NAME");
    for (auto _ : state) {
        if (!TitlesContain(connection.get(), g_desktop->windows(), netWmName, kSoughtTitle)) {
            state.SkipWithError("the titles did not hold the sought one");
            break;
        }
    }
}

// What any search from nothing needs: a connection, the atom, the root's children, their titles.
void PipelinedTitles_NewConnection(benchmark::State& state)
{
    for (auto _ : state) {
        XcbConnection connection(xcb_connect(nullptr, nullptr));
        const xcb_window_t root =
            xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data->root;
        const auto atomCookie = xcb_intern_atom(connection.get(), 1, 12, "_NET_WM_NAME");
        const auto treeCookie = xcb_query_tree(connection.get(), root);
        XcbReply<xcb_intern_atom_reply_t> atom(
            xcb_intern_atom_reply(connection.get(), atomCookie, nullptr));
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection.get(), treeCookie, nullptr));
        if (!atom || !tree) {
            state.SkipWithError("no reply from the X server");
            break;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const std::vector<xcb_window_t> windows(
            children, children + xcb_query_tree_children_length(tree.get()));
        if (!TitlesContain(connection.get(), windows, atom->atom, kSoughtTitle)) {
            state.SkipWithError("the titles did not hold the sought one");
            break;
        }
    }
}

void XdotoolSearch(benchmark::State& state)
{
    char program[] = "xdotool";
    char search[] = "search";
    char name[] = "--name";
    char pattern[] = "^Velmo$";
    char* argv[] = {program, search, name, pattern, nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, program, &quiet, nullptr, argv, environ) != 0
            || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("xdotool search failed or found nothing");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
}

}  // namespace

// Wall-clock time: most of a search is spent waiting for the X server or for the child process.
BENCHMARK(FindWindowA_20)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PipelinedTitles_OpenConnection)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PipelinedTitles_NewConnection)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(XdotoolSearch)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);  // for the Xvfb process of PrivateDisplay
    PrivateDisplay display;
    if (!display.isRunning()) {
        std::fputs("window_search_bench: cannot start Xvfb\n", stderr);
        return 1;
    }
    Desktop windows;
    if (!windows.isReady()) {
        std::fputs("window_search_bench: cannot reach the private Xvfb\n", stderr);
        return 1;
    }
    g_desktop = &windows;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
