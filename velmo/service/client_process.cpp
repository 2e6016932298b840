#include "velmo/service/client_process.h"

#include "platform/text/escape_command.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>

#include <optional>
#include <utility>

namespace {

// The program's name as the kernel keeps it (at most 15 bytes), in UTF-8 (a byte that is not
// is replaced) and escaped; nothing when the process has gone.
std::optional<std::string> ProgramOf(quint32 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray name = comm.readAll();
    if (name.endsWith('\n'))
        name.chop(1);
    return EscapeUtf8(QString::fromUtf8(name).toStdString());
}

ClientProcess ClientProcessOf(const QDBusPendingReply<quint32>& reply)
{
    if (reply.isError())
        return {{}, reply.error().message().toStdString()};
    const quint32 pid = reply.value();
    const std::optional<std::string> program = ProgramOf(pid);
    if (!program)
        return {{}, "process " + std::to_string(pid) + " has gone"};
    return {*program + "[" + std::to_string(pid) + "]", {}};
}

}  // namespace

void AskClientProcess(const std::string& uniqueName, QObject* context, ClientProcessAnswer answer)
{
    constexpr int kTimeoutMs = 1000;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    call << QString::fromStdString(uniqueName);
    // The watcher belongs to context: destroyed with it, it answers no one.
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, kTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         answer(ClientProcessOf(QDBusPendingReply<quint32>(*finished)));
                     });
}
