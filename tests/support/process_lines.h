#pragma once
// Reading a child process's standard output line by line, as a helper announces its states.

#include <QByteArray>
#include <QProcess>

// Whether the process writes line (its outer white space aside) within timeoutMs. The thread's
// events are served meanwhile, so that a DDE instance of the waiting process answers the child.
bool WaitForLine(QProcess& process, const QByteArray& line, int timeoutMs);
