#pragma once
// Velmo's own name on the session bus, org.velmo.Velmo, with org.freedesktop.Application
// on /org/velmo/Velmo: a second Velmo finds the first by it and asks it to show its window.
// QtDBus, not sd-bus: this name needs a connection of its own beside the DDE library's,
// and QtDBus brings it with its event-loop hook-up and the adaptor's marshalling; its
// speed does not matter for one call at a start.

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class ApplicationName : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    enum class Claim { Claimed, Taken, NoSessionBus };

    ApplicationName() = default;
    ~ApplicationName() override;

    // Exports the interface, then claims the name.
    Claim claim();
    // Asks the Velmo that holds the name to show its window. False, with why, when it
    // does not answer.
    static bool activateRunning(QString& problem);

public slots:
    // org.freedesktop.Application's methods, named as the interface names them.
    // NOLINTBEGIN(readability-identifier-naming)
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& action, const QVariantList& parameter,
                                     const QVariantMap& platformData);
    // NOLINTEND(readability-identifier-naming)

signals:
    void activateRequested();

private:
    bool m_claimed = false;
};
