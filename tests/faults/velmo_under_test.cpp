/*
 * Runs the program as a child process and gathers its standard output in one buffer, which
 * takeOutput() hands over and empties.
 */
#include "velmo_under_test.h"

#include <QProcessEnvironment>

VelmoUnderTest::VelmoUnderTest()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    // Velmo says something of every request on standard error; only its output is looked at.
    m_process.setProcessEnvironment(environment);
    m_process.setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                     [this] { m_output += m_process.readAllStandardOutput(); });
}

VelmoUnderTest::~VelmoUnderTest()
{
    // Waits after the kill so the child has normally ended before m_process is destroyed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool VelmoUnderTest::start()
{
    m_output.clear();
    m_process.start(VELMO_PROGRAM, {});
    return m_process.waitForStarted(10000);
}

QByteArray VelmoUnderTest::takeOutput()
{
    // Picks up bytes that have arrived but not yet been signalled.
    m_output += m_process.readAllStandardOutput();
    return std::exchange(m_output, {});
}
