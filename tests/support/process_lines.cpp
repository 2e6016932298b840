#include "process_lines.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <algorithm>

namespace {

// How long one wait for output lasts before the thread's events are served again.
constexpr qint64 kSliceMs = 10;

}  // namespace

bool WaitForLine(QProcess& process, const QByteArray& line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (process.canReadLine()) {
            if (process.readLine().trimmed() == line)
                return true;
        }
        if (deadline.hasExpired() || process.state() == QProcess::NotRunning)
            return false;
        QCoreApplication::processEvents();
        process.waitForReadyRead(int(std::min(kSliceMs, deadline.remainingTime())));
    }
}
