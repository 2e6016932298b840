#pragma once
// The real Velmo program started by a test.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>

// How long a test waits for Velmo's READY=1.
inline constexpr std::chrono::milliseconds kReadyWait{10000};

// Ended when it goes, so that the next test's Velmo finds the service free.
// Its settings live in XDG_CONFIG_HOME: a fresh folder of its own, unless a test
// names one that several Velmos share.
class VelmoProcess {
public:
    explicit VelmoProcess(QProcessEnvironment environment, const QStringList& arguments = {},
                          const QString& configHome = {});
    ~VelmoProcess();
    VelmoProcess(const VelmoProcess&) = delete;
    VelmoProcess& operator=(const VelmoProcess&) = delete;

    QProcess& process() { return m_process; }
    // Its standard output, once it holds at least size bytes or the wait ran out.
    QByteArray output(qsizetype size);
    // Whether its standard error says text, now or within the wait.
    bool errorsMention(const QByteArray& text);
    // What errorsMention has read of its standard error so far.
    const QByteArray& errorsRead() const { return m_errors; }
    // Takes what it has written so far, so that its pipes never fill: a test that sends it
    // many requests without reading calls this now and then.
    void takeOutput();
    // Once it has ended: all of its standard error.
    const QByteArray& errorsToEnd();
    bool exitsWith(int code);
    // The file that it writes its settings to when it ends.
    QString settingsFile() const { return m_settingsFile; }

private:
    QTemporaryDir m_configHome;
    QString m_settingsFile;
    QProcess m_process;
    QByteArray m_errors;
};
