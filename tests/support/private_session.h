#pragma once
// A private session bus and a private X server for one test process.
// Each sets its variable (DBUS_SESSION_BUS_ADDRESS, DISPLAY) for the process and
// its children while it lives, and stops its daemon when it goes. The session also
// has a fresh XDG_CONFIG_HOME, so that no program of a test reads or writes the
// user's settings, nor those of an earlier test.

#include <QProcess>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

class PrivateBus {
public:
    // With maxMatchRules, a connection may hold that many match rules (the session bus's own
    // bound is 50,000), so that a test reaches the bound.
    explicit PrivateBus(int maxMatchRules = 0);
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // Kills the daemon, as a crash would.
    void kill();

private:
    QProcess m_daemon;
    QString m_address;
    QByteArray m_previous;
    QTemporaryDir m_configHome;  // also holds the bus's configuration, when it has one
    QByteArray m_previousConfigHome;
};

class PrivateDisplay {
public:
    enum class WindowManager { None, Openbox };
    explicit PrivateDisplay(WindowManager windowManager = WindowManager::None, int dpi = 96,
                            QSize screen = {1024, 768});
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    bool isRunning() const { return !m_name.isEmpty(); }
    QString name() const { return m_name; }

private:
    QProcess m_server;
    QProcess m_windowManager;
    QString m_name;
    QByteArray m_previous;
};

// Xft.dpi on the display that DISPLAY names, as a desktop sets it: Qt takes its scale from it
// (Xvfb's -dpi alone leaves Qt at 96).
bool SetXftDpi(int dpi);
