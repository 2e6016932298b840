// WinExec: lookup, detached start with the show hint, the readiness wait, and
// its error codes. The started program is winexec_probe, which records how it
// was started.
//
// The readiness limit is set to a day, far beyond this test's CTest TIMEOUT: a
// start that waits it out, instead of returning once the program is ready or
// has ended, fails the test by that timeout.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <unistd.h>

#include "platform/process/win_exec.h"

namespace {

constexpr int kExitTimeoutMs = 10000;
constexpr UINT kStarted = 33;
constexpr char kOneDayMs[] = "86400000";
constexpr char kParentNotifySocket[] = "@velmo-test-parent-notify";
constexpr char kNoSignals[] = "0000000000000000";
// Signals 1 to 31. Signals 32 and 33 are glibc's own (thread cancellation, set*id
// across threads): its posix_spawn leaves them ignored in every program that it
// starts, whatever the attributes ask, and glibc sets its own handlers for them
// when it uses them.
constexpr qulonglong kStandardSignals = 0x7fffffff;

using Record = QMap<QByteArray, QByteArray>;

Record ReadRecord(const QString& path)
{
    Record record;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return record;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().chopped(1);
        const qsizetype blank = line.indexOf(' ');
        if (blank < 0)
            record.insert(line, QByteArray());
        else
            record.insert(line.first(blank), line.mid(blank + 1));
    }
    return record;
}

// A zombie keeps its /proc entry: the entry goes only once the process was reaped.
bool IsGone(const QByteArray& pid)
{
    return !QFile::exists("/proc/" + QString::fromLatin1(pid));
}

// A descriptor of ours without close-on-exec, which the started program must not get.
class InheritableDescriptor {
public:
    InheritableDescriptor() : m_fd(::open("/dev/null", O_RDONLY)) { }
    ~InheritableDescriptor() { ::close(m_fd); }
    InheritableDescriptor(const InheritableDescriptor&) = delete;
    InheritableDescriptor& operator=(const InheritableDescriptor&) = delete;
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

// While it lives the calling thread blocks SIGUSR1 and ignores SIGUSR2, which a
// started program must not inherit.
class CallerSignals {
public:
    CallerSignals()
    {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        m_ok = ::pthread_sigmask(SIG_BLOCK, &blocked, &m_mask) == 0;
        struct sigaction ignore { };
        ignore.sa_handler = SIG_IGN;
        m_ok = m_ok && ::sigaction(SIGUSR2, &ignore, &m_action) == 0;
    }
    ~CallerSignals()
    {
        ::sigaction(SIGUSR2, &m_action, nullptr);
        ::pthread_sigmask(SIG_SETMASK, &m_mask, nullptr);
    }
    CallerSignals(const CallerSignals&) = delete;
    CallerSignals& operator=(const CallerSignals&) = delete;
    bool isSet() const { return m_ok; }

private:
    sigset_t m_mask;
    struct sigaction m_action { };
    bool m_ok = false;
};

}  // namespace

class TestWinExec : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsProgramOnceReady_data();
    void startsProgramOnceReady();
    void returnsOnceTheProgramEnds();
    void returnsAfterTheLimitWhenNeverReady();
    void readyLimitFollowsTheTestHook_data();
    void readyLimitFollowsTheTestHook();
    void reportsWhyNothingStarted_data();
    void reportsWhyNothingStarted();

private:
    // Data tags have blanks, which would split the command line: records are numbered.
    QString newRecordPath() { return m_folder.filePath("record-" + QString::number(++m_records)); }

    QTemporaryDir m_folder;
    QString m_pathFolder;  // a folder put first on PATH
    QString m_previousCurrent;
    int m_records = 0;
};

void TestWinExec::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(!m_folder.path().contains(' '));
    const QDir folder(m_folder.path());
    QVERIFY(folder.mkdir("path") && folder.mkdir("current"));
    m_pathFolder = m_folder.filePath("path");
    const QString current = m_folder.filePath("current");
    const QString probe = QCoreApplication::applicationDirPath() + "/winexec_probe";
    QVERIFY(QFile::exists(probe));
    // The same name on PATH must lose against the running program's own folder.
    QVERIFY(QFile::copy(probe, m_pathFolder + "/winexec_probe"));
    QVERIFY(QFile::copy(probe, m_pathFolder + "/path_probe"));
    // Programs planted in the current folder, which must never run.
    QVERIFY(QFile::copy(probe, current + "/path_probe"));
    QVERIFY(QFile::copy(probe, current + "/planted_probe"));

    QFile plain(m_pathFolder + "/plain_file");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a program\n");
    plain.close();
    QVERIFY(plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::copy(plain.fileName(), m_pathFolder + "/not_a_program"));
    QVERIFY(QFile(m_pathFolder + "/not_a_program")
                .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    m_previousCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(current));
    // The empty element is what a shell takes for the current folder.
    qputenv("PATH", m_pathFolder.toLocal8Bit() + "::" + qgetenv("PATH"));
    // Our own readiness socket and show hint, which the started program must not see.
    qputenv("NOTIFY_SOCKET", kParentNotifySocket);
    qputenv(kShowHintVariable, "99");
    qputenv(kReadyLimitVariable, kOneDayMs);
}

void TestWinExec::cleanupTestCase()
{
    QDir::setCurrent(m_previousCurrent);
}

void TestWinExec::startsProgramOnceReady_data()
{
    QTest::addColumn<QByteArray>("program");
    QTest::addColumn<QByteArray>("readiness");
    QTest::addColumn<QByteArray>("arguments");
    QTest::addColumn<UINT>("showCommand");
    QTest::addColumn<QByteArray>("expectedArguments");
    QTest::addColumn<bool>("fromOwnFolder");

    QTest::newRow("ready at once, minimised without activation")
        << QByteArray("winexec_probe") << QByteArray("now") << QByteArray() << SW_SHOWMINNOACTIVE
        << QByteArray() << true;
    QTest::newRow("ready after a while, shown normally, arguments split on blanks")
        << QByteArray("winexec_probe") << QByteArray("later") << QByteArray("  alpha\tbeta  ")
        << SW_SHOWNORMAL << QByteArray("alpha|beta") << true;
    QTest::newRow("found on PATH, not in the current folder")
        << QByteArray("path_probe") << QByteArray("now") << QByteArray(" gamma") << SW_SHOW
        << QByteArray("gamma") << false;
}

void TestWinExec::startsProgramOnceReady()
{
    QFETCH(QByteArray, program);
    QFETCH(QByteArray, readiness);
    QFETCH(QByteArray, arguments);
    QFETCH(UINT, showCommand);
    QFETCH(QByteArray, expectedArguments);
    QFETCH(bool, fromOwnFolder);

    const QString path = newRecordPath();
    const InheritableDescriptor inheritable;
    QVERIFY(inheritable.isOpen());
    const CallerSignals callerSignals;
    QVERIFY(callerSignals.isSet());
    const QByteArray commandLine =
        program + " " + path.toLocal8Bit() + " " + readiness + " " + arguments;

    QCOMPARE(WinExec(commandLine.constData(), showCommand), kStarted);

    // The probe writes its record just before READY=1: returning earlier finds none.
    const Record record = ReadRecord(path);
    QVERIFY(record.contains("ready"));
    QCOMPARE(record.value("hint"), QByteArray::number(showCommand));
    QCOMPARE(record.value("arguments"), expectedArguments);
    const QString folder = fromOwnFolder ? QCoreApplication::applicationDirPath() : m_pathFolder;
    QCOMPARE(QString::fromLocal8Bit(record.value("exe")), folder + "/" + program);
    QCOMPARE(record.value("fds"), QByteArray("0 1 2"));
    QCOMPARE(record.value("stdin"), QByteArray("/dev/null"));
    QCOMPARE(record.value("stdout"), QByteArray("/dev/null"));
    QCOMPARE(record.value("stderr"), QByteArray("/dev/null"));
    QCOMPARE(record.value("sid"), record.value("pid"));
    // Exactly one NOTIFY_SOCKET, WinExec's own.
    const QByteArray notify = record.value("notify");
    QVERIFY2(notify.startsWith('@') && !notify.contains('|') && notify != kParentNotifySocket,
             notify.constData());
    QCOMPARE(record.value("blocked"), QByteArray(kNoSignals));
    QCOMPARE(record.value("ignored").toULongLong(nullptr, 16) & kStandardSignals, 0u);

    // The probe lives on after READY=1; once ended, it must not stay behind as a zombie.
    QVERIFY(::kill(record.value("pid").toInt(), SIGTERM) == 0);
    QVERIFY(QTest::qWaitFor([&] { return IsGone(record.value("pid")); }, kExitTimeoutMs));
}

void TestWinExec::returnsOnceTheProgramEnds()
{
    const QString path = newRecordPath();
    const QByteArray commandLine = "winexec_probe " + path.toLocal8Bit() + " exit";

    QCOMPARE(WinExec(commandLine.constData(), SW_SHOWNORMAL), kStarted);

    // The probe writes its record before it ends: it ran, without saying it was ready.
    const Record record = ReadRecord(path);
    QVERIFY(record.contains("pid"));
    QVERIFY(!record.contains("ready"));
    QVERIFY(IsGone(record.value("pid")));
}

void TestWinExec::returnsAfterTheLimitWhenNeverReady()
{
    const QString path = newRecordPath();
    const QByteArray commandLine = "winexec_probe " + path.toLocal8Bit() + " never";

    QCOMPARE(StartProgram(commandLine.constData(), SW_SHOWNORMAL, std::chrono::milliseconds(100)),
             kStarted);

    // Still running: the limit ended the wait, not the program.
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(path); }, kExitTimeoutMs));
    const QByteArray pid = ReadRecord(path).value("pid");
    QVERIFY(!pid.isEmpty());
    QVERIFY(::kill(pid.toInt(), SIGTERM) == 0);
    QVERIFY(QTest::qWaitFor([&] { return IsGone(pid); }, kExitTimeoutMs));
}

void TestWinExec::readyLimitFollowsTheTestHook_data()
{
    QTest::addColumn<QByteArray>("value");  // null: the variable is not set
    QTest::addColumn<qint64>("expectedMs");

    QTest::newRow("not set") << QByteArray() << qint64(5000);
    QTest::newRow("shorter") << QByteArray("250") << qint64(250);
    QTest::newRow("no wait") << QByteArray("0") << qint64(0);
    QTest::newRow("a day, the longest") << QByteArray(kOneDayMs) << qint64(86400000);
    QTest::newRow("longer than a day") << QByteArray("86400001") << qint64(5000);
    QTest::newRow("beyond any number") << QByteArray("99999999999999999999") << qint64(5000);
    QTest::newRow("negative") << QByteArray("-1") << qint64(5000);
    QTest::newRow("empty") << QByteArray("") << qint64(5000);
    QTest::newRow("with a unit") << QByteArray("250ms") << qint64(5000);
    QTest::newRow("with a leading blank") << QByteArray(" 250") << qint64(5000);
}

void TestWinExec::readyLimitFollowsTheTestHook()
{
    QFETCH(QByteArray, value);
    QFETCH(qint64, expectedMs);

    if (value.isNull())
        qunsetenv(kReadyLimitVariable);
    else
        qputenv(kReadyLimitVariable, value);
    const qint64 limitMs = ReadyLimit().count();
    qputenv(kReadyLimitVariable, kOneDayMs);
    QCOMPARE(limitMs, expectedMs);
}

void TestWinExec::reportsWhyNothingStarted_data()
{
    QTest::addColumn<QByteArray>("commandLine");  // null: no command line at all
    QTest::addColumn<UINT>("expected");

    QTest::newRow("no command line") << QByteArray() << ERROR_FILE_NOT_FOUND;
    QTest::newRow("empty command line") << QByteArray("") << ERROR_FILE_NOT_FOUND;
    QTest::newRow("only blanks") << QByteArray(" \t ") << ERROR_FILE_NOT_FOUND;
    QTest::newRow("program missing")
        << QByteArray("no_such_program_anywhere now") << ERROR_FILE_NOT_FOUND;
    QTest::newRow("program only in the current folder")
        << QByteArray("planted_probe") << ERROR_FILE_NOT_FOUND;
    QTest::newRow("path to a missing program")
        << (m_pathFolder + "/no_such_program").toLocal8Bit() << ERROR_FILE_NOT_FOUND;
    QTest::newRow("path into a missing folder")
        << (m_pathFolder + "/no_such_folder/winexec_probe").toLocal8Bit() << ERROR_PATH_NOT_FOUND;
    QTest::newRow("file without execute permission")
        << QByteArray("plain_file") << ERROR_BAD_FORMAT;
    QTest::newRow("executable file that is no program")
        << QByteArray("not_a_program") << ERROR_BAD_FORMAT;
    QTest::newRow("folder given as the program")
        << m_folder.path().toLocal8Bit() << ERROR_BAD_FORMAT;
    // The system refuses to start it (E2BIG): an argument longer than 128 KiB.
    QTest::newRow("argument too long to pass on")
        << "winexec_probe " + QByteArray(200 * 1024, 'a') << ERROR_OUT_OF_RESOURCES;
}

void TestWinExec::reportsWhyNothingStarted()
{
    QFETCH(QByteArray, commandLine);
    QFETCH(UINT, expected);

    QCOMPARE(WinExec(commandLine.isNull() ? nullptr : commandLine.constData(), SW_SHOWNORMAL),
             expected);
}

QTEST_GUILESS_MAIN(TestWinExec)
#include "tst_win_exec.moc"
