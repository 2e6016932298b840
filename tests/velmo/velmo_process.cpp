#include "velmo_process.h"

#include <QDeadlineTimer>

namespace {

constexpr int kWaitMs = 10000;

}  // namespace

VelmoProcess::VelmoProcess(QProcessEnvironment environment, const QStringList& arguments,
                           const QString& configHome)
{
    const QString home = configHome.isEmpty() ? m_configHome.path() : configHome;
    environment.insert("XDG_CONFIG_HOME", home);
    m_settingsFile = home + "/velmo/Velmo.conf";
    m_process.setProcessEnvironment(environment);
    m_process.start(QStringLiteral(VELMO_EXECUTABLE), arguments);
}

VelmoProcess::~VelmoProcess()
{
    // Ended as a person ends it, so that it gives its bus names back by call before the
    // next test's Velmo asks for them; killed only when it does not end.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(kWaitMs)) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }
}

QByteArray VelmoProcess::output(qsizetype size)
{
    QDeadlineTimer deadline(kWaitMs);
    while (m_process.bytesAvailable() < size && !deadline.hasExpired())
        m_process.waitForReadyRead(int(deadline.remainingTime()));
    return m_process.readAllStandardOutput();
}

bool VelmoProcess::errorsMention(const QByteArray& text)
{
    QDeadlineTimer deadline(kWaitMs);
    m_errors += m_process.readAllStandardError();
    while (!m_errors.contains(text) && !deadline.hasExpired()) {
        m_process.waitForReadyRead(100);
        m_errors += m_process.readAllStandardError();
    }
    return m_errors.contains(text);
}

void VelmoProcess::takeOutput()
{
    // Each call reads what either pipe holds; true while standard output had more.
    while (m_process.waitForReadyRead(0)) { }
    m_errors += m_process.readAllStandardError();
}

const QByteArray& VelmoProcess::errorsToEnd()
{
    m_errors += m_process.readAllStandardError();
    return m_errors;
}

bool VelmoProcess::exitsWith(int code)
{
    return m_process.waitForFinished(kWaitMs) && m_process.exitStatus() == QProcess::NormalExit
           && m_process.exitCode() == code;
}
