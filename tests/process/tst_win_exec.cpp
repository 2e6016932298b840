// WinExec: lookup, detached start with the show hint, the readiness wait, and
// its error codes. The started program is winexec_probe, which records how it
// was started.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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
constexpr qint64 kReadyTimeoutMs = 5000;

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
    InheritableDescriptor() : m_fd(::open("/dev/null", O_RDONLY)) {}
    ~InheritableDescriptor() { ::close(m_fd); }
    InheritableDescriptor(const InheritableDescriptor&) = delete;
    InheritableDescriptor& operator=(const InheritableDescriptor&) = delete;
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd;
};

}  // namespace

class TestWinExec : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsProgramOnceReady_data();
    void startsProgramOnceReady();
    void returnsAfterTimeoutWhenNeverReady();
    void reportsWhyNothingStarted_data();
    void reportsWhyNothingStarted();

private:
    // Data tags have blanks, which would split the command line: records are numbered.
    QString newRecordPath() { return m_folder.filePath("record-" + QString::number(++m_records)); }

    QTemporaryDir m_folder;
    QString m_pathFolder;  // a folder put first on PATH
    QByteArray m_previousPath;
    int m_records = 0;
};

void TestWinExec::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QVERIFY(!m_folder.path().contains(' '));
    QVERIFY(QDir(m_folder.path()).mkdir("path"));
    m_pathFolder = m_folder.filePath("path");
    const QString probe = QCoreApplication::applicationDirPath() + "/winexec_probe";
    QVERIFY(QFile::exists(probe));
    // The same name on PATH must lose against the running program's own folder.
    QVERIFY(QFile::copy(probe, m_pathFolder + "/winexec_probe"));
    QVERIFY(QFile::copy(probe, m_pathFolder + "/path_probe"));

    QFile plain(m_pathFolder + "/plain_file");
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.write("not a program\n");
    plain.close();
    QVERIFY(plain.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::copy(plain.fileName(), m_pathFolder + "/not_a_program"));
    QVERIFY(QFile(m_pathFolder + "/not_a_program")
                .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    m_previousPath = qgetenv("PATH");
    qputenv("PATH", m_pathFolder.toLocal8Bit() + ":" + m_previousPath);
}

void TestWinExec::cleanupTestCase()
{
    qputenv("PATH", m_previousPath);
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
    QTest::newRow("found on PATH when not in the own folder")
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
    const QByteArray commandLine =
        program + " " + path.toLocal8Bit() + " " + readiness + " " + arguments;

    QVERIFY(WinExec(commandLine.constData(), showCommand) > 31);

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

    // The probe ends right after READY=1 and must not stay behind as a zombie.
    QVERIFY(QTest::qWaitFor([&] { return IsGone(record.value("pid")); }, kExitTimeoutMs));
}

void TestWinExec::returnsAfterTimeoutWhenNeverReady()
{
    const QString path = newRecordPath();
    const QByteArray commandLine = "winexec_probe " + path.toLocal8Bit() + " never";
    QElapsedTimer elapsed;
    elapsed.start();

    QVERIFY(WinExec(commandLine.constData(), SW_SHOWNORMAL) > 31);

    QVERIFY(elapsed.elapsed() >= kReadyTimeoutMs - 100);
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(path); }, kExitTimeoutMs));
    const QByteArray pid = ReadRecord(path).value("pid");
    QVERIFY(!pid.isEmpty());
    QVERIFY(::kill(pid.toInt(), SIGTERM) == 0);
    QVERIFY(QTest::qWaitFor([&] { return IsGone(pid); }, kExitTimeoutMs));
}

void TestWinExec::reportsWhyNothingStarted_data()
{
    QTest::addColumn<QByteArray>("commandLine");  // null: no command line at all
    QTest::addColumn<UINT>("expected");

    QTest::newRow("no command line") << QByteArray() << ERROR_FILE_NOT_FOUND;
    QTest::newRow("empty command line") << QByteArray("") << ERROR_FILE_NOT_FOUND;
    QTest::newRow("only blanks") << QByteArray(" \t ") << ERROR_FILE_NOT_FOUND;
    QTest::newRow("program missing") << QByteArray("no_such_program_anywhere now")
                                     << ERROR_FILE_NOT_FOUND;
    QTest::newRow("path to a missing program")
        << (m_pathFolder + "/no_such_program").toLocal8Bit() << ERROR_FILE_NOT_FOUND;
    QTest::newRow("path into a missing folder")
        << (m_pathFolder + "/no_such_folder/winexec_probe").toLocal8Bit()
        << ERROR_PATH_NOT_FOUND;
    QTest::newRow("file without execute permission") << QByteArray("plain_file")
                                                     << ERROR_BAD_FORMAT;
    QTest::newRow("executable file that is no program") << QByteArray("not_a_program")
                                                        << ERROR_BAD_FORMAT;
    QTest::newRow("folder given as the program") << m_folder.path().toLocal8Bit()
                                                 << ERROR_BAD_FORMAT;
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
