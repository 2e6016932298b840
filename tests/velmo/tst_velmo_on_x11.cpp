// The real Velmo on the test's own X server under a window manager: its window's
// title, and the show hint that a starter passes (start minimised, no focus).

#include "platform/process/notify_socket.h"
#include "platform/process/win_exec.h"

#include "private_session.h"
#include "velmo_process.h"

#include <QTest>

#include <algorithm>

namespace {

constexpr int kWaitMs = 10000;

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kWaitMs))
        return {};
    return process.readAllStandardOutput().trimmed();
}

// xdotool matches a regular expression: anchored, it is the whole title. Besides
// the window, Qt's unmapped client leader carries the application's name.
QList<QByteArray> velmoWindows()
{
    return run("xdotool", {"search", "--name", "^Velmo$"}).split('\n');
}

// "Normal" or "Iconic", once the window manager has said which.
QByteArray windowState(const QByteArray& window)
{
    const QByteArray property = run("xprop", {"-id", QString::fromLatin1(window), "WM_STATE"});
    const QByteArray marker = "window state: ";
    const qsizetype at = property.indexOf(marker);
    return at < 0 ? QByteArray() : property.mid(at + marker.size()).split('\n').value(0).trimmed();
}

// The state of the window that the window manager manages.
QByteArray velmoState()
{
    for (const QByteArray& window : velmoWindows()) {
        if (const QByteArray state = windowState(window); !state.isEmpty())
            return state;
    }
    return {};
}

bool velmoIsActive()
{
    const QByteArray active = run("xprop", {"-root", "_NET_ACTIVE_WINDOW"});
    const QList<QByteArray> windows = velmoWindows();
    return std::any_of(windows.begin(), windows.end(), [&active](const QByteArray& window) {
        return !window.isEmpty() && active.endsWith("0x" + QByteArray::number(window.toULongLong(), 16));
    });
}

}  // namespace

class VelmoOnX11Test : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_bus.isRunning());
        QVERIFY(m_display.isRunning());
    }

    void honoursTheShowHint_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<bool>("active");
        QTest::newRow("SW_SHOWMINNOACTIVE: minimised, not focused")
            << QString::number(SW_SHOWMINNOACTIVE) << QByteArray("Iconic") << false;
        QTest::newRow("SW_SHOWNORMAL: normal") << QString::number(SW_SHOWNORMAL) << QByteArray("Normal") << true;
        QTest::newRow("no hint: normal") << QString() << QByteArray("Normal") << true;
        QTest::newRow("not a number: normal") << QString("7x") << QByteArray("Normal") << true;
    }
    void honoursTheShowHint()
    {
        QFETCH(QString, hint);
        QFETCH(QByteArray, state);
        QFETCH(bool, active);
        NotifySocket notify;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("NOTIFY_SOCKET", QString::fromStdString(notify.address()));
        if (hint.isNull())
            environment.remove(kShowHintVariable);
        else
            environment.insert(kShowHintVariable, hint);
        VelmoProcess velmo(environment);
        QVERIFY(notify.waitForReady(kReadyWait));

        // Ready means the window exists on the X server under its exact title.
        QVERIFY2(!velmoWindows().value(0).isEmpty(), "no window titled exactly \"Velmo\"");
        QVERIFY(QTest::qWaitFor([&state] { return velmoState() == state; }, kWaitMs));
        if (active)
            QVERIFY(QTest::qWaitFor(velmoIsActive, kWaitMs));
        else
            QVERIFY(!velmoIsActive());
    }

private:
    PrivateBus m_bus;
    PrivateDisplay m_display{PrivateDisplay::WindowManager::Openbox};
};

QTEST_GUILESS_MAIN(VelmoOnX11Test)
#include "tst_velmo_on_x11.moc"
