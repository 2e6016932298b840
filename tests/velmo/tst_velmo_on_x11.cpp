// The real Velmo on the test's own X server under a window manager: its window's
// title, the show hint that a starter passes (start minimised, no focus), and a
// second Velmo that shows the first one's window, its icon, and its remembered size.

#include "platform/process/notify_socket.h"
#include "platform/process/win_exec.h"
#include "platform/x11/xcb_handles.h"

#include "private_session.h"
#include "velmo_process.h"

#include <QFile>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

constexpr int kWaitMs = 10000;

QByteArray Run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kWaitMs))
        return {};
    return process.readAllStandardOutput().trimmed();
}

// xdotool matches a regular expression: anchored, it is the whole title. Besides
// the window, Qt's unmapped client leader carries the application's name.
QList<QByteArray> VelmoWindows()
{
    return Run("xdotool", {"search", "--name", "^Velmo$"}).split('\n');
}

// "Normal" or "Iconic", once the window manager has said which.
QByteArray WindowState(const QByteArray& window)
{
    const QByteArray property = Run("xprop", {"-id", QString::fromLatin1(window), "WM_STATE"});
    const QByteArray marker = "window state: ";
    const qsizetype at = property.indexOf(marker);
    return at < 0 ? QByteArray() : property.mid(at + marker.size()).split('\n').value(0).trimmed();
}

// The window that the window manager manages, once it does.
QByteArray ManagedVelmoWindow()
{
    for (const QByteArray& window : VelmoWindows()) {
        if (!WindowState(window).isEmpty())
            return window;
    }
    return {};
}

QByteArray VelmoState()
{
    const QByteArray window = ManagedVelmoWindow();
    return window.isEmpty() ? QByteArray() : WindowState(window);
}

// "640x480", as xdotool reads the window's geometry.
QByteArray WindowSize(const QByteArray& window)
{
    const QByteArray geometry = Run("xdotool", {"getwindowgeometry", QString::fromLatin1(window)});
    const qsizetype at = geometry.indexOf("Geometry: ");
    return at < 0 ? QByteArray() : geometry.mid(at + 10).split('\n').value(0).trimmed();
}

bool VelmoIsActive()
{
    const QByteArray active = Run("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    const QList<QByteArray> windows = VelmoWindows();
    return std::any_of(windows.begin(), windows.end(), [&active](const QByteArray& window) {
        return !window.isEmpty()
               && active.endsWith("0x" + QByteArray::number(window.toULongLong(), 16));
    });
}

// Whether the window manager changes the active window from the watch's start on: each change of
// the root window's _NET_ACTIVE_WINDOW is an event on the watch's own connection, even one that
// is undone at once (a window shown active, then minimised).
class ActiveWindowWatch {
public:
    ActiveWindowWatch() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection.get()))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data->root;
        m_active = intern("_NET_ACTIVE_WINDOW");
        m_mark = intern("VELMO_TEST_MARK");
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection.get(), m_root, XCB_CW_EVENT_MASK, &events);
        // A round trip, so that the X server reports changes before Velmo starts.
        const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(m_connection.get());
        XcbReply<xcb_get_input_focus_reply_t>{
            xcb_get_input_focus_reply(m_connection.get(), cookie, nullptr)};
    }

    // The events come in the order the X server made them: once the watch sees its own mark
    // set now, it has seen every change made before. Nothing when the connection broke.
    std::optional<bool> activeWindowChanged()
    {
        xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, m_root, m_mark,
                            XCB_ATOM_CARDINAL, 32, 0, nullptr);
        xcb_flush(m_connection.get());
        bool changed = false;
        while (XcbReply<xcb_generic_event_t> event{xcb_wait_for_event(m_connection.get())}) {
            if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY)
                continue;
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
            changed = changed || notify->atom == m_active;
            if (notify->atom == m_mark)
                return changed;
        }
        return std::nullopt;
    }

private:
    xcb_atom_t intern(const char* name)
    {
        const xcb_intern_atom_cookie_t cookie =
            xcb_intern_atom(m_connection.get(), 0, std::uint16_t(std::strlen(name)), name);
        const XcbReply<xcb_intern_atom_reply_t> reply{
            xcb_intern_atom_reply(m_connection.get(), cookie, nullptr)};
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    XcbConnection m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_active = XCB_ATOM_NONE;
    xcb_atom_t m_mark = XCB_ATOM_NONE;
};

}  // namespace

class VelmoOnX11Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_bus.isRunning());
        QVERIFY(m_display.isRunning());
    }

    void honoursTheShowHint_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<bool>("active");
        QTest::newRow("SW_SHOWMINNOACTIVE: minimised, not focused")
            << QString::number(SW_SHOWMINNOACTIVE) << QByteArray("Iconic") << false;
        QTest::newRow("SW_SHOWNORMAL: normal")
            << QString::number(SW_SHOWNORMAL) << QByteArray("Normal") << true;
        QTest::newRow("no hint: normal") << QString() << QByteArray("Normal") << true;
        QTest::newRow("not a number: normal") << QString("7x") << QByteArray("Normal") << true;
    }
    void honoursTheShowHint()
    {
        QFETCH(QString, hint);
        QFETCH(QByteArray, state);
        QFETCH(bool, active);
        // An earlier row's Velmo has left the display before the watch starts.
        QVERIFY(QTest::qWaitFor([] { return VelmoWindows() == QList<QByteArray>{""}; }, kWaitMs));
        ActiveWindowWatch watch;
        NotifySocket notify;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("NOTIFY_SOCKET", QString::fromStdString(notify.address()));
        if (hint.isNull())
            environment.remove(kShowHintVariable);
        else
            environment.insert(kShowHintVariable, hint);
        VelmoProcess velmo(environment);
        QVERIFY(notify.waitForReady(kReadyWait));

        // Ready means the window exists on the X server under its exact title.
        QVERIFY2(!VelmoWindows().value(0).isEmpty(), "no window titled exactly \"Velmo\"");
        QVERIFY(QTest::qWaitFor([&state] { return VelmoState() == state; }, kWaitMs));
        if (active)
            QVERIFY(QTest::qWaitFor(VelmoIsActive, kWaitMs));
        else
            QCOMPARE(watch.activeWindowChanged(), std::optional<bool>(false));
    }

    // The desktop file's icon, in the window for the window manager and the taskbar.
    void showsItsIcon()
    {
        QVERIFY(QTest::qWaitFor([] { return VelmoWindows() == QList<QByteArray>{""}; }, kWaitMs));
        NotifySocket notify;
        QProcessEnvironment environment = x11Environment();
        environment.insert("NOTIFY_SOCKET", QString::fromStdString(notify.address()));
        VelmoProcess velmo(environment);
        QVERIFY(notify.waitForReady(kReadyWait));
        // A window manager may give a window without an icon one of its own: this one is
        // Velmo's when its first image has the SVG's frame colour halfway down its left edge.
        QList<QByteArray> icons;
        for (const QByteArray& window : VelmoWindows()) {
            const QByteArray property = Run(
                "xprop", {"-id", QString::fromLatin1(window), "-notype", "32c", "_NET_WM_ICON"});
            if (property.startsWith("_NET_WM_ICON = "))
                icons.append(property.mid(15));
        }
        QCOMPARE(icons.size(), 1);
        const QList<QByteArray> values = icons[0].split(',');
        const int width = values.value(0).trimmed().toInt();
        const int height = values.value(1).trimmed().toInt();
        QVERIFY(width >= 16 && height >= 16 && values.size() >= 2 + width * height);
        // Opaque, and each channel near the frame's #12355b, which smoothing may lighten a little.
        const quint32 pixel = values[2 + height / 2 * width + width / 16].trimmed().toUInt();
        QCOMPARE(pixel >> 24, 0xffu);
        for (const int shift : {16, 8, 0})
            QVERIFY2(std::abs(int((pixel >> shift) & 0xff) - int((0x12355bu >> shift) & 0xff))
                         <= 0x20,
                     QByteArray::number(pixel, 16).constData());
    }

    // A size that a person gave the window before closing it is the next run's; one larger
    // than the screen is cut to it.
    void remembersItsSize()
    {
        QTemporaryDir configHome;
        QVERIFY(QTest::qWaitFor([] { return VelmoWindows() == QList<QByteArray>{""}; }, kWaitMs));
        {
            const auto velmo = startVelmo(configHome.path());
            QByteArray window;
            QVERIFY(QTest::qWaitFor(
                [&window] { return !(window = ManagedVelmoWindow()).isEmpty(); }, kWaitMs));
            Run("xdotool", {"windowsize", QString::fromLatin1(window), "640", "480"});
            QVERIFY(
                QTest::qWaitFor([&window] { return WindowSize(window) == "640x480"; }, kWaitMs));
            // Closed as by its close button: the window manager's request to Velmo comes
            // behind the notice of the new size. A signal could overtake that notice, and
            // Velmo would keep the size it knew.
            Run("wmctrl", {"-i", "-c", QString::fromLatin1(window)});
            QVERIFY(velmo->exitsWith(0));
        }
        const QString file = configHome.filePath("velmo/Velmo.conf");
        QVERIFY(QFile::exists(file));
        QCOMPARE(startedSize(configHome.path()), QByteArray("640x480"));

        QSettings settings(file, QSettings::IniFormat);
        settings.setValue("window/size", QSize(3000, 3000));
        settings.sync();
        const QList<QByteArray> size = startedSize(configHome.path()).split('x');
        QCOMPARE(size.size(), 2);
        // The test's screen is 1024 x 768, without panels.
        QVERIFY(size[0].toInt() > 0 && size[0].toInt() <= 1024 * 0.9);
        QVERIFY(size[1].toInt() > 0 && size[1].toInt() <= 768 * 0.9);
    }

    // The first Velmo starts minimised and unfocused; a second one started by hand brings
    // it up, one started with SW_SHOWMINNOACTIVE leaves it so.
    void secondVelmoShowsTheFirst_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<bool>("active");
        QTest::newRow("no hint: shown and focused") << QString() << QByteArray("Normal") << true;
        QTest::newRow("SW_SHOWMINNOACTIVE: left minimised")
            << QString::number(SW_SHOWMINNOACTIVE) << QByteArray("Iconic") << false;
    }
    void secondVelmoShowsTheFirst()
    {
        QFETCH(QString, hint);
        QFETCH(QByteArray, state);
        QFETCH(bool, active);
        QVERIFY(QTest::qWaitFor([] { return VelmoWindows() == QList<QByteArray>{""}; }, kWaitMs));
        NotifySocket notify;
        QProcessEnvironment environment = x11Environment();
        environment.insert("NOTIFY_SOCKET", QString::fromStdString(notify.address()));
        environment.insert(kShowHintVariable, QString::number(SW_SHOWMINNOACTIVE));
        VelmoProcess first(environment);
        QVERIFY(notify.waitForReady(kReadyWait));
        QVERIFY(QTest::qWaitFor([] { return VelmoState() == "Iconic"; }, kWaitMs));

        ActiveWindowWatch watch;
        environment = x11Environment();
        if (!hint.isNull())
            environment.insert(kShowHintVariable, hint);
        VelmoProcess second(environment);
        QVERIFY(second.exitsWith(0));
        QVERIFY(QTest::qWaitFor([&state] { return VelmoState() == state; }, kWaitMs));
        if (active)
            QVERIFY(QTest::qWaitFor(VelmoIsActive, kWaitMs));
        else
            QCOMPARE(watch.activeWindowChanged(), std::optional<bool>(false));
    }

private:
    // A Velmo that has said it is ready, its settings in configHome.
    static std::unique_ptr<VelmoProcess> startVelmo(const QString& configHome)
    {
        NotifySocket notify;
        QProcessEnvironment environment = x11Environment();
        environment.insert("NOTIFY_SOCKET", QString::fromStdString(notify.address()));
        auto velmo = std::make_unique<VelmoProcess>(environment, QStringList(), configHome);
        notify.waitForReady(kReadyWait);
        return velmo;
    }

    // The size of the window of a Velmo started with configHome, once it shows it.
    static QByteArray startedSize(const QString& configHome)
    {
        if (!QTest::qWaitFor([] { return VelmoWindows() == QList<QByteArray>{""}; }, kWaitMs))
            return "an earlier Velmo's window";
        const auto velmo = startVelmo(configHome);
        QByteArray window;
        if (!QTest::qWaitFor([&window] { return !(window = ManagedVelmoWindow()).isEmpty(); },
                             kWaitMs))
            return "no window";
        return WindowSize(window);
    }

    static QProcessEnvironment x11Environment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("NOTIFY_SOCKET");
        environment.remove(kShowHintVariable);
        return environment;
    }

    PrivateBus m_bus;
    PrivateDisplay m_display{PrivateDisplay::WindowManager::Openbox};
};

QTEST_GUILESS_MAIN(VelmoOnX11Test)
#include "tst_velmo_on_x11.moc"
