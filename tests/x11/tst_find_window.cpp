// FindWindowA on the test's own Xvfb, without a window manager and under openbox,
// which reparents client windows into frames.

#include <QProcess>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <memory>

#include "platform/x11/find_window.h"
#include "private_session.h"
#include "silent_display.h"
#include "test_windows.h"

using WindowManager = PrivateDisplay::WindowManager;
using State = WindowToCreate::State;

// Test data columns travel as QVariant, so a type needs this declaration before addColumn and
// QFETCH can use it. It specialises a template and must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(WindowToCreate)
Q_DECLARE_METATYPE(PrivateDisplay::WindowManager)

namespace {

// The ways in which DISPLAY leads to no usable X server, one for each row of
// noReachableDisplayFindsNothing.
enum class Unreachable { Unset, Stopped, Malformed, Silent };

// Sets an environment variable for one scope.
class EnvironmentOverride {
public:
    // A null value removes the variable, while an empty one that is not null sets it to the empty
    // string. The old value is read before either happens.
    EnvironmentOverride(const char* name, const QByteArray& value)
        : m_name(name), m_previous(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    // qgetenv gave a null array if the variable was unset, so a variable that did not exist is
    // removed again rather than left empty.
    ~EnvironmentOverride()
    {
        if (m_previous.isNull())
            qunsetenv(m_name);
        else
            qputenv(m_name, m_previous);
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* m_name;
    QByteArray m_previous;
};

// Both title properties get the same text. Keep it ASCII, since one is read as UTF-8 and the other
// as Latin-1.
WindowToCreate Titled(const char* title, State state = State::Mapped)
{
    return {title, title, state};
}

// The process id counts only together with the machine: the rows expect this process's id to hide
// a window on this host, but not on another.
WindowToCreate OwnedBy(std::uint32_t pid, const std::string& machine)
{
    WindowToCreate window = Titled("Velmo");
    window.pid = pid;
    window.machine = machine;
    return window;
}

WindowToCreate LeadingItself(State state)
{
    WindowToCreate window = Titled("Velmo", state);
    window.leadsItself = true;
    return window;
}

// The array starts zeroed and its last byte is withheld from gethostname, so the result ends in a
// NUL even if the name is cut.
std::string HostName()
{
    char host[HOST_NAME_MAX + 1] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

// An upper bound, not a delay: each wait ends as soon as its condition holds.
constexpr int kManageTimeoutMs = 10000;

}  // namespace

Q_DECLARE_METATYPE(Unreachable)

class TestFindWindow : public QObject {
    Q_OBJECT

private slots:
    void findsWholeTitleIgnoringCase_data();
    void findsWholeTitleIgnoringCase();
    void classNameOrNoTitleFindsNothing();
    void noReachableDisplayFindsNothing_data();
    void noReachableDisplayFindsNothing();
    void findsAQtProgramByItsWindow_data();
    void findsAQtProgramByItsWindow();
    void findsAgainAfterADisplayThatNeverAnswered();
    void findsInAForkedChildAfterASearch();

private:
    // Starting Xvfb and openbox is slow: rows share one display while the window manager stays.
    bool useDisplay(WindowManager windowManager);

    // Null before the first useDisplay and after noReachableDisplayFindsNothing has dropped it;
    // the next useDisplay then starts a new one.
    std::unique_ptr<PrivateDisplay> m_display;
    WindowManager m_windowManager = WindowManager::None;
};

// Keeps the display if it was started for the same window manager, else replaces it. One that
// failed to start is kept as well, so later rows with that manager fail at once instead of trying
// again.
bool TestFindWindow::useDisplay(WindowManager windowManager)
{
    if (!m_display || m_windowManager != windowManager) {
        // Without this the new display would be constructed while the old one still lived, and the
        // old destructor would run after the new constructor.
        m_display.reset();
        m_display = std::make_unique<PrivateDisplay>(windowManager);
        m_windowManager = windowManager;
    }
    return m_display->isRunning();
}

void TestFindWindow::findsWholeTitleIgnoringCase_data()
{
    QTest::addColumn<WindowManager>("windowManager");
    QTest::addColumn<WindowToCreate>("window");
    QTest::addColumn<QByteArray>("searched");  // Windows-1252
    QTest::addColumn<bool>("found");

    // Each case states its title bytes and the searched bytes in their own encodings:
    // "Caf\xC3\xA9" in UTF-8 and "CAF\xC9" in Windows-1252 are the same word but for case, so that
    // row expects a match.
    const struct {
        const char* name;
        WindowToCreate window;
        QByteArray searched;
        bool found;
    } cases[] = {
        {"exact title", Titled("Velmo"), "Velmo", true},
        {"title in other case", Titled("VELMO"), "velmo", true},
        {"title that only contains the name", Titled("DDE Velmo client DDE demonstration"), "Velmo",
         false},
        {"title with a trailing blank", Titled("Velmo "), "Velmo", false},
        {"searched name with a trailing blank", Titled("Velmo"), "Velmo ", false},
        {"unmapped window", Titled("Velmo", State::Unmapped), "Velmo", true},
        {"iconic window", Titled("Velmo", State::Iconic), "Velmo", true},
        {"_NET_WM_NAME only", {"Velmo", std::nullopt, State::Mapped}, "Velmo", true},
        {"WM_NAME only", {std::nullopt, "Velmo", State::Mapped}, "Velmo", true},
        {"_NET_WM_NAME comes before WM_NAME",
         {"Velmo map", "Velmo", State::Mapped},
         "Velmo",
         false},
        {"UTF-8 _NET_WM_NAME in other case",
         {"Caf\xC3\xA9", std::nullopt, State::Mapped},
         "CAF\xC9",
         true},
        {"UTF-8 WM_NAME in other case",
         {std::nullopt, "Caf\xC3\xA9", State::Mapped, true},
         "CAF\xC9",
         true},
        {"Latin-1 WM_NAME in other case",
         {std::nullopt, "CAF\xC9", State::Mapped},
         "caf\xE9",
         true},
        {"Windows-1252 letter outside Latin-1",
         {"\xC5\x93uvre", std::nullopt, State::Mapped},
         "\x8CUVRE",
         true},
        {"no title at all", {std::nullopt, std::nullopt, State::Mapped}, "", false},
        // Which windows count beside their title.
        {"hidden window that leads its own group", LeadingItself(State::Unmapped), "Velmo", false},
        {"shown window that leads its own group", LeadingItself(State::Mapped), "Velmo", true},
        {"window of this process", OwnedBy(std::uint32_t(getpid()), HostName()), "Velmo", false},
        {"window of another process", OwnedBy(std::uint32_t(getppid()), HostName()), "Velmo", true},
        {"this process's id on another machine",
         OwnedBy(std::uint32_t(getpid()), "elsewhere.invalid"), "Velmo", true},
    };
    const struct {
        const char* prefix;
        WindowManager windowManager;
    } managers[] = {{"no window manager: ", WindowManager::None},
                    {"openbox: ", WindowManager::Openbox}};
    // The manager is the outer loop so that the rows of one manager lie together: 20 cases make 40
    // rows with one change of display. The other nesting would restart Xvfb at each row.
    for (const auto& manager : managers) {
        for (const auto& row : cases) {
            QTest::newRow(QByteArray(manager.prefix).append(row.name).constData())
                << manager.windowManager << row.window << row.searched << row.found;
        }
    }
}

void TestFindWindow::findsWholeTitleIgnoringCase()
{
    QFETCH(WindowManager, windowManager);
    QFETCH(WindowToCreate, window);
    QFETCH(QByteArray, searched);
    QFETCH(bool, found);

    QVERIFY(useDisplay(windowManager));
    TestWindows windows;
    QVERIFY(windows.isConnected());
    // A decoy whose title begins with the searched name: a search that took prefixes could return
    // it instead of the target.
    windows.create(Titled("Velmo client"));
    const xcb_window_t target = windows.create(window);
    // A window manager takes a window in when it asks to be mapped. An unmapped one never gets a
    // frame, and waiting for it would run into the timeout.
    if (windowManager == WindowManager::Openbox && window.state != State::Unmapped) {
        // The search must look below the frame, so wait until there is one.
        QVERIFY(QTest::qWaitFor(
            [&] { return windows.isManaged(target) && windows.isReparented(target); },
            kManageTimeoutMs));
    }

    // The handle itself is compared, so finding the decoy fails the row just as finding nothing
    // does.
    QCOMPARE(FindWindowA(nullptr, searched.constData()), found ? HWND(target) : HWND(0));
}

void TestFindWindow::classNameOrNoTitleFindsNothing()
{
    QVERIFY(useDisplay(WindowManager::None));
    TestWindows windows;
    QVERIFY(windows.isConnected());
    const xcb_window_t target = windows.create(Titled("Velmo"));

    // Shows first that the window can be found, so the two empty results below come from the
    // arguments and not from a missing window.
    QCOMPARE(FindWindowA(nullptr, "Velmo"), HWND(target));
    QCOMPARE(FindWindowA("TForm1", "Velmo"), HWND(0));
    QCOMPARE(FindWindowA(nullptr, nullptr), HWND(0));
}

void TestFindWindow::noReachableDisplayFindsNothing_data()
{
    QTest::addColumn<Unreachable>("display");
    QTest::newRow("DISPLAY unset") << Unreachable::Unset;
    QTest::newRow("DISPLAY names a display that has stopped") << Unreachable::Stopped;
    QTest::newRow("DISPLAY is no display name") << Unreachable::Malformed;
    QTest::newRow("DISPLAY names a display that never answers") << Unreachable::Silent;
}

void TestFindWindow::noReachableDisplayFindsNothing()
{
    QFETCH(Unreachable, display);
    // The shared display is stopped for these rows; a later useDisplay sees the null pointer and
    // starts another.
    m_display.reset();

    QByteArray name;
    // Listens in each row, but DISPLAY names it in the Silent row alone.
    const SilentDisplay silent;
    QVERIFY(silent.isListening());
    if (display == Unreachable::Silent) {
        name = QByteArray::fromStdString(silent.name());
    } else if (display == Unreachable::Stopped) {
        // Lives only to the end of this block: its name is kept, and by the time of the search the
        // display behind it has been destroyed.
        const PrivateDisplay stopped;
        QVERIFY(stopped.isRunning());
        name = stopped.name().toLocal8Bit();
    } else if (display == Unreachable::Malformed) {
        name = "no display here";
    }
    // In the Unset row name is still null here, which makes the override remove DISPLAY.
    const EnvironmentOverride override("DISPLAY", name);

    QCOMPARE(FindWindowA(nullptr, "Velmo"), HWND(0));
}

void TestFindWindow::findsAQtProgramByItsWindow_data()
{
    QTest::addColumn<WindowManager>("windowManager");
    QTest::newRow("no window manager") << WindowManager::None;
    QTest::newRow("openbox") << WindowManager::Openbox;
}

// Qt's hidden group leader carries the program's title too: the program is found by the
// window that it shows, and never finds its own windows.
void TestFindWindow::findsAQtProgramByItsWindow()
{
    QFETCH(WindowManager, windowManager);
    QVERIFY(useDisplay(windowManager));
    TestWindows windows;
    QVERIFY(windows.isConnected());

    QProcess program;
    // A copy of this process's environment, so the program opens the same DISPLAY as the test;
    // only the Qt platform is forced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    program.setProcessEnvironment(environment);
    // Error output goes to the test's own, which leaves the reported line alone on the channel
    // that is read below.
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(TITLED_QT_WINDOW, {"Velmo"});
    // Waits for a whole line, since output may arrive in pieces. qWaitFor runs the event loop,
    // which QProcess needs to take it in.
    QVERIFY(QTest::qWaitFor([&] { return program.canReadLine(); }, kManageTimeoutMs));
    const QList<QByteArray> reported = program.readLine().trimmed().split(' ');
    QCOMPARE(reported.size(), 2);
    const auto shown = xcb_window_t(reported[0].toULong());
    // Both the shown window and the leader carry the title, yet the program must get 0, as both
    // belong to the searching process.
    QCOMPARE(reported[1], QByteArray("0"));  // its own search

    const std::optional<std::uint32_t> leader = windows.word(shown, "WM_CLIENT_LEADER");
    // Makes sure that the case exists at all: with no separate leader there would be no second
    // window of that title to pass over.
    QVERIFY(leader && *leader != shown);
    // The leader names itself, the same mark that leadsItself sets in the title rows.
    QCOMPARE(windows.word(*leader, "WM_CLIENT_LEADER"), leader);
    if (windowManager == WindowManager::Openbox)
        QVERIFY(QTest::qWaitFor([&] { return windows.isManaged(shown); }, kManageTimeoutMs));
    QCOMPARE(FindWindowA(nullptr, "Velmo"), HWND(shown));

    // Ends the program's input, so its getchar returns and main ends.
    program.closeWriteChannel();
    QVERIFY(program.waitForFinished(kManageTimeoutMs));
}

// The connection that a silent display holds is given up; the next search connects anew.
void TestFindWindow::findsAgainAfterADisplayThatNeverAnswered()
{
    QVERIFY(useDisplay(WindowManager::None));
    TestWindows windows;
    QVERIFY(windows.isConnected());
    const xcb_window_t target = windows.create(Titled("Velmo"));
    // Declared outside the block below, so it still listens during the second search: that search
    // cannot succeed merely because the silent socket closed.
    const SilentDisplay silent;
    QVERIFY(silent.isListening());
    {
        // Ends with the block, which puts DISPLAY back to the private display before the last
        // search.
        const EnvironmentOverride override("DISPLAY", QByteArray::fromStdString(silent.name()));
        QCOMPARE(FindWindowA(nullptr, "Velmo"), HWND(0));
    }
    QCOMPARE(FindWindowA(nullptr, "Velmo"), HWND(target));
}

// A child has none of its parent's threads, whatever searches the parent made before.
void TestFindWindow::findsInAForkedChildAfterASearch()
{
    QVERIFY(useDisplay(WindowManager::None));
    TestWindows windows;
    QVERIFY(windows.isConnected());
    const xcb_window_t target = windows.create(Titled("Velmo"));
    // The parent must search before the fork, so that the child inherits whatever state a search
    // leaves behind.
    QCOMPARE(FindWindowA(nullptr, "Velmo"), HWND(target));

    const pid_t child = fork();
    QVERIFY(child >= 0);
    // The child reports through its exit status alone. A failing QCOMPARE would return from this
    // function and let the child run on as a second copy of the test program; _exit also skips the
    // parent's exit handlers and static destructors.
    if (child == 0)
        _exit(FindWindowA(nullptr, "Velmo") == target ? 0 : 1);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status, so this is checked before WEXITSTATUS is
    // read.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

// Makes a QCoreApplication: the event loop that QProcess and qWaitFor need, without the test
// itself needing a display to start.
QTEST_GUILESS_MAIN(TestFindWindow)
#include "tst_find_window.moc"
