/*
 * Runs dbus-daemon or Xvfb as a child process, reads the address or display number it prints, and
 * exports that through the environment, which programs started later inherit. The constructors
 * don't throw on failure: they return early with the address or name still empty, which is what
 * isRunning() tests. The destructors stop the children and then put back the values saved at
 * construction, so overlapping objects of one class must end in reverse order.
 */
#include "private_session.h"

#include <QFile>

#include <QDeadlineTimer>

#include "platform/x11/xcb_handles.h"
#include "process_lines.h"

namespace {

constexpr int kStartTimeoutMs = 10000;

QString ReadFirstLine(QProcess& process)
{
    QDeadlineTimer deadline(kStartTimeoutMs);
    // Output can arrive in pieces, so one wait may not complete a line; all waits share the one
    // deadline.
    while (!process.canReadLine() && !deadline.hasExpired()) {
        if (!process.waitForReadyRead(int(deadline.remainingTime())))
            break;
    }
    return QString::fromLocal8Bit(process.readLine()).trimmed();
}

void Stop(QProcess& process)
{
    // Also covers a process that was never started, such as the window manager under
    // WindowManager::None.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root.
bool WindowManagerIsUp(const QString& display)
{
    const XcbConnection connection(xcb_connect(display.toLocal8Bit().constData(), nullptr));
    xcb_connection_t* c = connection.get();
    if (xcb_connection_has_error(c))
        return false;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    // The 1 asks only for an existing atom, so the probe doesn't create the name it looks for.
    const XcbReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const XcbReply<xcb_get_property_reply_t> property(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr));
    return property && xcb_get_property_value_length(property.get()) > 0;
}

}  // namespace

PrivateBus::PrivateBus(int maxMatchRules)
    : m_previous(qgetenv("DBUS_SESSION_BUS_ADDRESS")),
      m_previousConfigHome(qgetenv("XDG_CONFIG_HOME"))
{
    // Set before the daemon starts, so that the daemon and the services it launches inherit it.
    qputenv("XDG_CONFIG_HOME", m_configHome.path().toLocal8Bit());
    QStringList arguments = {"--session", "--nofork", "--nopidfile", "--print-address=1"};
    if (maxMatchRules > 0) {
        // The session's configuration, with one bound changed.
        QFile config(m_configHome.filePath("bus.conf"));
        if (!config.open(QIODevice::WriteOnly))
            return;
        // The limit follows the include, so it overrides the value from there.
        config.write("<busconfig>\n  <include>/usr/share/dbus-1/session.conf</include>\n"
                     "  <limit name=\"max_match_rules_per_connection\">"
                     + QByteArray::number(maxMatchRules) + "</limit>\n</busconfig>\n");
        config.close();
        arguments[0] = "--config-file=" + config.fileName();
    }
    // Keeps warnings on standard error out of the line that is read as the address.
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start("dbus-daemon", arguments);
    if (!m_daemon.waitForStarted(kStartTimeoutMs))
        return;
    m_address = ReadFirstLine(m_daemon);
    if (!m_address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
}

PrivateBus::~PrivateBus()
{
    Stop(m_daemon);
    // A null value means the variable was unset, which differs from set but empty.
    if (m_previous.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previous);
    if (m_previousConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_previousConfigHome);
}

void PrivateBus::kill()
{
    m_daemon.kill();
    m_daemon.waitForFinished(3000);
}

PrivateDisplay::PrivateDisplay(WindowManager windowManager, int dpi, QSize screen)
    : m_previous(qgetenv("DISPLAY"))
{
    // With -displayfd 1 the server picks a free number and prints it: "99" becomes ":99". With
    // -noreset, root properties such as those of SetXftDpi outlive the last client's
    // disconnection.
    m_server.start("Xvfb", {"-displayfd", "1", "-screen", "0",
                            QString("%1x%2x24").arg(screen.width()).arg(screen.height()), "-dpi",
                            QString::number(dpi), "-nolisten", "tcp", "-noreset"});
    if (!m_server.waitForStarted(kStartTimeoutMs))
        return;
    const QString number = ReadFirstLine(m_server);
    if (number.isEmpty())
        return;
    m_name = ":" + number;
    qputenv("DISPLAY", m_name.toLocal8Bit());

    if (windowManager == WindowManager::Openbox) {
        // Openbox announces itself on the root before it manages new windows; the
        // startup command runs once it does.
        m_windowManager.start("openbox", {"--sm-disable", "--startup", "echo openbox-ready"});
        if (!WaitForLine(m_windowManager, "openbox-ready", kStartTimeoutMs)
            || !WindowManagerIsUp(m_name))
            m_name.clear();
    }
}

PrivateDisplay::~PrivateDisplay()
{
    // The window manager goes first, while its display still exists.
    Stop(m_windowManager);
    Stop(m_server);
    if (m_previous.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", m_previous);
}

bool SetXftDpi(int dpi)
{
    QProcess xrdb;
    xrdb.start("xrdb", {"-nocpp", "-merge"});
    if (!xrdb.waitForStarted(kStartTimeoutMs))
        return false;
    xrdb.write(QByteArray("Xft.dpi: ") + QByteArray::number(dpi) + "\n");
    // xrdb reads its input to the end, so without this it would wait until the timeout.
    xrdb.closeWriteChannel();
    return xrdb.waitForFinished(kStartTimeoutMs) && xrdb.exitCode() == 0;
}
