#pragma once
// The real Velmo started by a fault test on the test's private bus, without a display
// (offscreen), its standard output collected as it comes.

#include <QByteArray>
#include <QProcess>

class VelmoUnderTest {
public:
    VelmoUnderTest();
    ~VelmoUnderTest();
    VelmoUnderTest(const VelmoUnderTest&) = delete;
    VelmoUnderTest& operator=(const VelmoUnderTest&) = delete;

    bool start();
    // Its standard output so far, taken out.
    QByteArray takeOutput();
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    QByteArray m_output;
};
