// The real Velmo asked for its help or version where there is neither a display
// nor a session bus: it answers on standard output and exits 0 without a window.

#include "velmo_process.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// No display, no platform chosen and a bus address that leads nowhere: a Velmo
// that tried to start would say so and exit non-zero.
QProcessEnvironment BareEnvironment(const QTemporaryDir& empty)
{
    // Starts from the real environment so that settings such as library paths survive; only what
    // leads to a display or a bus is taken away.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    // The folder is empty, so no socket exists at this path. The variable is set and not just
    // removed, because D-Bus clients may look for a bus elsewhere when it is missing.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + empty.path() + "/bus");
    // Default sockets for Wayland and the session bus are looked up in this folder, so the real
    // one would still lead to a running desktop.
    environment.insert("XDG_RUNTIME_DIR", empty.path());
    return environment;
}

}  // namespace

// Starts the built program as a child process for each row and judges it by its exit status and
// its two output streams. In each test the temporary folder is declared before the process, so it
// outlives the child that has its path in the environment.
class VelmoCommandLineTest : public QObject {
    Q_OBJECT
private slots:
    void answersWithoutADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("begins");
        QTest::addColumn<QByteArray>("mentions");
        QTest::newRow("--help") << QStringList{"--help"}
                                << QByteArray("Usage: Velmo [--log FILE] [--help | --version]\n")
                                << QByteArray("  --version    show the version and exit\n");
        QTest::newRow("-h") << QStringList{"-h"} << QByteArray("Usage: Velmo")
                            << QByteArray("Exit status:");
        QTest::newRow("--help: the exit status of a second Velmo and of a service held")
            << QStringList{"--help"} << QByteArray("Usage: Velmo")
            << QByteArray("Exit status: 0 after the window was closed, a signal, or a running\n"
                          "Velmo asked to show its window; 1 another program holds the DDE\n"
                          "service or the running Velmo did not answer; 2 no X display;");
        QTest::newRow("--version")
            << QStringList{"--version"} << QByteArray("Velmo " VELMO_VERSION "\n") << QByteArray();
        // The first option decides: the output begins with the version although --help was asked
        // for as well.
        QTest::newRow("the first of two")
            << QStringList{"--version", "--help"} << QByteArray("Velmo " VELMO_VERSION "\n")
            << QByteArray();
    }
    void answersWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, begins);
        QFETCH(QByteArray, mentions);
        QTemporaryDir empty;
        VelmoProcess velmo(BareEnvironment(empty), arguments);
        QVERIFY(velmo.exitsWith(0));
        const QByteArray output = velmo.process().readAllStandardOutput();
        QVERIFY2(output.startsWith(begins), output.constData());
        QVERIFY(output.contains(mentions));
        QVERIFY(output.endsWith('\n'));
        // Standard error must stay empty, so even a warning from Qt about the missing display
        // would fail the test.
        QCOMPARE(velmo.process().readAllStandardError(), QByteArray());
    }

    void refusesAnUnknownArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("option")
            << "--frobnicate"
            << QByteArray("Velmo: unknown argument \"--frobnicate\"; see Velmo --help\n");
        // Qt accepts this option in programs with a window; here it is refused like any unknown
        // word.
        QTest::newRow("Qt's own option")
            << "-platform" << QByteArray("Velmo: unknown argument \"-platform\"");
        // The argument holds a real line feed, while the message shows a backslash and an n, so it
        // stays on one line.
        QTest::newRow("line feed escaped")
            << "a\nb" << QByteArray("Velmo: unknown argument \"a\\nb\"");
    }
    void refusesAnUnknownArgument()
    {
        QFETCH(QString, argument);
        QFETCH(QByteArray, message);
        QTemporaryDir empty;
        // A valid --help comes first, yet the unknown argument wins: the exit status is 64, the
        // customary code for wrong usage, and no help is printed.
        VelmoProcess velmo(BareEnvironment(empty), {"--help", argument});
        QVERIFY(velmo.exitsWith(64));
        QVERIFY(velmo.errorsMention(message));
        QCOMPARE(velmo.process().readAllStandardOutput(), QByteArray());
    }
};

QTEST_GUILESS_MAIN(VelmoCommandLineTest)
#include "tst_velmo_command_line.moc"
