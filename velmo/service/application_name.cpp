/*
 * Claims a name on the session bus so that one instance holds it, and lets a later one reach the
 * holder. A start calls claim() first; when that gives Taken, activateRunning() sends Activate to
 * the holder, where it comes out as the activateRequested signal. The other two methods of the
 * interface answer with an error.
 */
#include "velmo/service/application_name.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {

constexpr char kName[] = "org.velmo.Velmo";
constexpr char kPath[] = "/org/velmo/Velmo";
constexpr char kInterface[] = "org.freedesktop.Application";
constexpr int kActivateTimeoutMs = 5000;

}  // namespace

ApplicationName::~ApplicationName()
{
    // Given back by a call, not by the connection closing later: a Velmo started right
    // after this one finds the name free.
    if (m_claimed)
        QDBusConnection::sessionBus().unregisterService(kName);
}

ApplicationName::Claim ApplicationName::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Claim::NoSessionBus;
    // Exported before the name is claimed: a caller that finds the name held may call Activate at
    // once, and the object must be there by then.
    bus.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots);
    // Without queueing, a name already held gives an answer at once instead of a place in line for
    // it.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus.interface()->registerService(kName, QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid())
        return Claim::NoSessionBus;
    // Remembered for the destructor, so that an instance that got Taken does not try to release
    // the name.
    m_claimed = reply.value() == QDBusConnectionInterface::ServiceRegistered;
    return m_claimed ? Claim::Claimed : Claim::Taken;
}

bool ApplicationName::activateRunning(QString& problem)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kName, kPath, kInterface, "Activate");
    // Activate takes one map of platform data, so an empty one is sent to match its signature.
    call << QVariantMap();
    // The holder may have gone meanwhile: nobody is started in its place.
    call.setAutoStartService(false);
    // Blocks the caller for up to 5 seconds.
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, kActivateTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    problem = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return false;
}

void ApplicationName::Activate(const QVariantMap&)
{
    emit activateRequested();
}

void ApplicationName::Open(const QStringList&, const QVariantMap&)
{
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("Velmo opens no files"));
}

void ApplicationName::ActivateAction(const QString&, const QVariantList&, const QVariantMap&)
{
    sendErrorReply(QDBusError::NotSupported, QStringLiteral("Velmo has no actions"));
}
