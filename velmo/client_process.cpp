#include "velmo/client_process.h"

#include "platform/text/escape_command.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>

#include <optional>

namespace {

// The program's name as the kernel keeps it (at most 15 bytes), escaped as a command on
// standard output, in UTF-8; nothing when the process has gone.
std::optional<std::string> ProgramOf(quint32 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray name = comm.readAll();
    // The kernel ends the name with a newline, which must go before the escaping or it would count
    // as part of the name.
    if (name.endsWith('\n'))
        name.chop(1);
    // The way through QString replaces invalid bytes, such as a character cut at the kernel's
    // length limit, so the result is valid UTF-8.
    return QString::fromUtf8(EscapeCommand(name.toStdString())).toStdString();
}

}  // namespace

void AskClientProcess(const std::string& uniqueName, QObject* context, ClientNamed done)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    call << QString::fromStdString(uniqueName);
    // Owned by the context: when it goes first, the answer finds nobody to tell.
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         const QDBusPendingReply<quint32> reply = *finished;
                         if (reply.isError()) {
                             done({}, reply.error().message().toStdString());
                             return;
                         }
                         const quint32 pid = reply.value();
                         const std::optional<std::string> program = ProgramOf(pid);
                         if (!program)
                             done({}, "process " + std::to_string(pid) + " has gone");
                         else
                             done(*program + "[" + std::to_string(pid) + "]", {});
                     });
}
