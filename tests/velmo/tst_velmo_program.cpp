// The real Velmo program on the test's own session bus (offscreen): readiness,
// its topic, what it answers and prints for each request, several clients, a signal,
// a second Velmo, another program holding the service, and the clean failures
// without a bus or a display.

#include "dde/adapters/ddeml_qt.h"
#include "dde/ddeml.h"
#include "frame/position_frame.h"
#include "platform/process/notify_socket.h"
#include "platform/process/win_exec.h"

#include "private_session.h"
#include "silent_display.h"
#include "velmo_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Longest wait for the answer to one request; a Velmo that hangs fails the test after ten seconds
// and does not block it.
constexpr DWORD kExecuteTimeoutMs = 10000;
// Seven fields, 38 characters. The last field is the checksum: the same text ending in 5C is
// refused below. As an array its size is 39, since sizeof counts the closing NUL.
const char kFrame[] = "0 -34.25000 123.45678 AB_CD A ACARS 5D";

// The common base for every Velmo started here. DISPLAY is taken out so that a test without the
// offscreen platform really has no display, and NOTIFY_SOCKET so that readiness goes only to the
// socket that startVelmo adds.
QProcessEnvironment OffscreenEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    environment.remove("NOTIFY_SOCKET");
    return environment;
}

constexpr int kWaitMs = 10000;
// The name whose change of owner shows when Velmo has arrived on the bus, and under which unique
// name.
constexpr char kServiceBusName[] = "org.velmo.Dde.Service.velmo";

// A message on the bus as dbus-monitor prints it: a line with its kind, sender and member,
// then a line for each argument; the arguments here are the strings.
struct BusMessage {
    // One of the four kinds that the header pattern in read() accepts, such as "signal" or "method
    // return".
    QByteArray kind;
    // For a program this is its unique connection name, such as ":1.9", which is how a signal is
    // traced to Velmo.
    QByteArray sender;
    // Empty where the header line has no member, as for a reply.
    QByteArray member;
    QList<QByteArray> strings;
};

// Every message on the test's bus, from the time it is ready on.
class BusMonitor {
public:
    // Returns before dbus-monitor has attached to the bus. Whoever needs every message from some
    // point on must first wait until the monitor is at work.
    explicit BusMonitor(const QString& address)
    {
        m_process.start("dbus-monitor", {"--address", address});
    }
    ~BusMonitor()
    {
        // dbus-monitor runs until it is stopped. Waiting afterwards keeps the QProcess from being
        // destroyed while its program still runs.
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // The messages until one answers the condition, which is the last; nothing if none came.
    template<typename Condition> QList<BusMessage> until(Condition condition)
    {
        // One deadline covers the whole call, so a steady stream of unrelated messages cannot
        // prolong it.
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            // The condition is asked after each line, when the last message may still lack
            // arguments. A condition on the member alone holds at the header line; the argument
            // lines that follow then find m_seen empty in the next call and are dropped. A
            // condition on arguments must therefore check how many there are.
            while (m_process.canReadLine()) {
                read(m_process.readLine().chopped(1));
                if (!m_seen.isEmpty() && condition(m_seen.last()))
                    return std::exchange(m_seen, {});
            }
            // Lines already received have been used up by now, so giving up here loses no match. A
            // monitor that has died ends the wait at once.
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(int(deadline.remainingTime()));
        }
    }

private:
    // A header line starts a new message and a string line adds to the latest one. Anything else,
    // such as a number or an array bracket, is passed over.
    void read(const QByteArray& line)
    {
        static const QRegularExpression header(
            R"(^(signal|method call|method return|error) .* sender=(\S+) .*)");
        static const QRegularExpression member(R"(member=(\w+))");
        static const QRegularExpression string(R"re(^ +string "(.*)"$)re");
        const QString text = QString::fromUtf8(line);
        if (const auto found = header.match(text); found.hasMatch()) {
            m_seen.append({found.captured(1).toUtf8(),
                           found.captured(2).toUtf8(),
                           member.match(text).captured(1).toUtf8(),
                           {}});
        } else if (const auto argument = string.match(text);
                   argument.hasMatch() && !m_seen.isEmpty()) {
            m_seen.last().strings.append(argument.captured(1).toUtf8());
        }
    }

    QProcess m_process;
    QList<BusMessage> m_seen;
};

// The bus says that a name has gone to another owner or to none.
bool IsNameOwnerChanged(const BusMessage& message, const QByteArray& name)
{
    // The signal carries the name, its old owner and its new owner. Asking for three strings keeps
    // the indexing in range and also means that the message has been read to its end.
    return message.member == "NameOwnerChanged" && message.strings.size() == 3
           && message.strings[0] == name;
}

// DdeInitializeA takes a callback; these instances have nothing to answer in it, so null does for
// every call.
HDDEDATA IgnoreCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

// Far more rows than a pipe of 64 KiB or the small file system below hold.
constexpr int kManyFrames = 2000;
// The exit status of a Velmo that ends on a signal with rows missing from its log.
constexpr int kExitLogIncomplete = 7;
const QByteArray kLogHeader = "time,client,verdict,reason,lat,lon,label,category,tag,command\r\n";

// The reading end of a FIFO that reads only when asked.
class FifoReader {
public:
    // Without O_NONBLOCK, opening a FIFO for reading would wait for a writer, and the writer is
    // started only after this. With it, the open returns at once and the reader is in place when
    // Velmo opens its end.
    explicit FifoReader(const QString& path)
        : m_fd(open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    { }
    ~FifoReader()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    FifoReader(const FifoReader&) = delete;
    FifoReader& operator=(const FifoReader&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Everything the writers left, once they have all gone.
    QByteArray readToEnd()
    {
        QByteArray data;
        char buffer[65536];
        ssize_t got;
        // With all writers gone, read() gives 0 once the pipe is empty. While a writer still has
        // it open, an empty pipe gives -1 instead, which ends the loop as well, so a call made too
        // early returns only what was there.
        while ((got = read(m_fd, buffer, sizeof buffer)) > 0)
            data.append(buffer, got);
        return data;
    }

private:
    // Negative when the open failed; isOpen() and the destructor go by that.
    int m_fd;
};

// A file system of 64 KiB, mounted while it lives (the tests run as root in CI).
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QString& folder) : m_folder(folder)
    {
        QProcess mount;
        mount.start("mount", {"-t", "tmpfs", "-o", "size=64k", "tmpfs", folder});
        // All three must hold: a mount that never started or timed out counts as not mounted, and
        // then the destructor leaves the folder alone.
        m_mounted = mount.waitForFinished(kWaitMs) && mount.exitStatus() == QProcess::NormalExit
                    && mount.exitCode() == 0;
        // Kept for the message of a skipped test, to say why the mount was refused.
        m_problem = mount.readAllStandardError().trimmed();
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            QProcess::execute("umount", {m_folder});
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool isMounted() const { return m_mounted; }
    const QByteArray& problem() const { return m_problem; }

private:
    QString m_folder;
    bool m_mounted = false;
    QByteArray m_problem;
};

// The sum of N over the lines "Velmo: N rows not logged: ..." of standard error.
int RowsToldNotLogged(const QByteArray& errors)
{
    // The multiline option lets ^ match at the start of each line, not just of the whole text. The
    // optional s takes in "1 row" too: lines telling 3 rows and 1 row add up to 4.
    static const QRegularExpression told(R"(^Velmo: (\d+) rows? not logged: )",
                                         QRegularExpression::MultilineOption);
    int rows = 0;
    for (auto found = told.globalMatch(QString::fromUtf8(errors)); found.hasNext();)
        rows += found.next().captured(1).toInt();
    return rows;
}

// Whole rows of acknowledged frames under the header, as many as there are, or -1.
int WholeRows(const QByteArray& log)
{
    // A log cut in the middle of a row fails here already, because its text does not end in a line
    // break.
    if (!log.startsWith(kLogHeader) || !log.endsWith("\r\n"))
        return -1;
    // Dropping the final line feed first avoids an empty last piece after the split. Each piece
    // still ends in its carriage return, which the comparison below expects.
    const QList<QByteArray> rows = log.mid(kLogHeader.size()).chopped(1).split('\n');
    // Only the end of a row is compared, since the time and the client in front of it differ from
    // run to run.
    for (const QByteArray& row : rows)
        if (!row.endsWith(QByteArray(",acknowledged,,-34.25000,123.45678,AB_CD,A,ACARS,") + kFrame
                          + '\r'))
            return -1;
    return log.size() == kLogHeader.size() ? 0 : int(rows.size());
}

}  // namespace

// One DDE client lives through the whole run and talks to a Velmo that init() starts afresh for
// each test and each data row, so conversation numbers begin at 1 every time. Tests that need
// another environment or other arguments drop that Velmo and start their own.
class VelmoProgramTest : public QObject {
    Q_OBJECT
private slots:
    // The order matters: the loop and the string handle both need the instance identifier that
    // DdeInitializeA fills in.
    void initTestCase()
    {
        QVERIFY(m_bus.isRunning());
        QCOMPARE(DdeInitializeA(&m_client, IgnoreCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
        m_clientLoop.emplace(m_client);
        m_service = DdeCreateStringHandleA(m_client, "Velmo", CP_WINANSI);
    }

    // Undoes initTestCase() from the end backwards, so the string handle is freed while its
    // instance still exists.
    void cleanupTestCase()
    {
        DdeFreeStringHandle(m_client, m_service);
        m_clientLoop.reset();
        DdeUninitialize(m_client);
    }

    // Waiting for readiness matters: a connection tried before Velmo has registered its service
    // would be refused, and the test would fail by chance.
    void init() { QVERIFY2(startVelmo(OffscreenEnvironment()), "Velmo sent no READY=1"); }

    // Velmo must be gone before the next init(), or the next one would find the service taken and
    // hand over to it.
    void cleanup() { m_velmo.reset(); }

    void acceptsOnlyItsTopic_data()
    {
        QTest::addColumn<QByteArray>("topic");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("DDEServer_VELMO") << QByteArray("DDEServer_VELMO") << true;
        // DDE compares names without regard to case, so this spelling is the same topic.
        QTest::newRow("other case") << QByteArray("ddeserver_velmo") << true;
        QTest::newRow("System refused") << QByteArray("System") << false;
        QTest::newRow("longer name refused") << QByteArray("DDEServer_VELMO2") << false;
    }
    void acceptsOnlyItsTopic()
    {
        QFETCH(QByteArray, topic);
        QFETCH(bool, accepted);
        HSZ topicHandle = DdeCreateStringHandleA(m_client, topic.constData(), CP_WINANSI);
        HCONV conversation = DdeConnect(m_client, m_service, topicHandle, nullptr);
        // The handle is freed whether or not the connection came about, and before the comparison,
        // which leaves the function when it fails.
        DdeFreeStringHandle(m_client, topicHandle);
        QCOMPARE(conversation != nullptr, accepted);
        if (conversation)
            DdeDisconnect(conversation);
        else
            QCOMPARE(DdeGetLastError(m_client), DMLERR_NO_CONV_ESTABLISHED);
    }

    void answersAndPrintsEachRequest_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("acknowledged");
        // The line expected on standard output, without its line feed.
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("valid frame") << QByteArray(kFrame) << true << QByteArray(kFrame);
        QTest::newRow("wrong checksum")
            << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5C") << false
            << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5C");
        QTest::newRow("line feed, carriage return, backslash")
            << QByteArray("a\\b\r\nc") << false << QByteArray("a\\\\b\\r\\nc");
        // Here 0x80 is printed as it came, while 0x9D in the last row becomes \x9D: in
        // Windows-1252 the first is the euro sign and the second stands for no character.
        QTest::newRow("Windows-1252 bytes as received")
            << QByteArray("caf\xe9 \x80") << false << QByteArray("caf\xe9 \x80");
        QTest::newRow("blanks only") << QByteArray("   ") << false << QByteArray("   ");
        QTest::newRow("escape sequence, bell, tab, C1 control")
            << QByteArray("\x1b]0;title\x07\x1b[2J\t\x9d") << false
            << QByteArray("\\x1B]0;title\\x07\\x1B[2J\\x09\\x9D");
    }
    void answersAndPrintsEachRequest()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, acknowledged);
        QFETCH(QByteArray, line);
        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        HDDEDATA answer = execute(conversation, command);
        // A null answer alone could also mean a timeout; the error code below tells a refusal from
        // that.
        QCOMPARE(answer != nullptr, acknowledged);
        if (!acknowledged)
            QCOMPARE(DdeGetLastError(m_client), DMLERR_NOTPROCESSED);
        // One more than the line, for the line feed that ends it.
        QCOMPARE(m_velmo->output(line.size() + 1), line + '\n');
        // One more than the command, for the NUL that execute() appends.
        QVERIFY(m_velmo->errorsMention(QByteArray::number(command.size() + 1)
                                       + " bytes, ended by a NUL"));
        DdeDisconnect(conversation);
    }

    // What a client sends reaches standard error escaped, as on standard output.
    void diagnosticsStayOnTheirLine()
    {
        // The topic mixes what could break or fake a line of diagnostics: a line feed, a
        // backslash, a carriage return, an escape sequence and a C1 control.
        HSZ topic = DdeCreateStringHandleA(m_client, "a\nb\\c\rd\x1b[2J\x9d", CP_WINANSI);
        QVERIFY(!DdeConnect(m_client, m_service, topic, nullptr));
        DdeFreeStringHandle(m_client, topic);
        QVERIFY(m_velmo->errorsMention(
            "Velmo: refused a conversation on topic \"a\\nb\\\\c\\rd\\x1B[2J\\x9D\"\n"));

        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        // Seven fields, so the count passes and the code is the first fault. The line feed belongs
        // to the first field, as the reason "1\n" shows, so only its escape keeps the message on
        // one line.
        QVERIFY(!execute(conversation, "1\n 2 3 4 5 6 7"));
        QVERIFY(m_velmo->errorsMention("not processed: code \"1\\n\", expected \"0\"\n"));
        QVERIFY(!execute(conversation, "\x1b[31m\x07 2 3 4 5 6 7"));
        QVERIFY(m_velmo->errorsMention("not processed: code \"\\x1B[31m\\x07\", expected \"0\"\n"));
        DdeDisconnect(conversation);
        // Waiting for the last message of the conversation makes sure that the text searched next
        // includes both refusals.
        QVERIFY(m_velmo->errorsMention("conversation 1 ended by the client"));
        QVERIFY2(!m_velmo->errorsRead().contains('\x1b') && !m_velmo->errorsRead().contains('\x07'),
                 m_velmo->errorsRead().constData());
    }

    void logsEachRequestAsCsv()
    {
        // The Velmo from init() has to go first: while it runs, another one would hand over to it
        // and log nothing.
        m_velmo.reset();
        QTemporaryDir folder;
        const QString path = folder.filePath("velmo.csv");
        QVERIFY(startVelmo(OffscreenEnvironment(), {"--log", path}));
        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        // This process is the client: the kernel keeps the first 15 bytes of its program's name.
        const QByteArray client =
            "tst_velmo_progr[" + QByteArray::number(QCoreApplication::applicationPid()) + "]";
        // At once, as a client that sends one request and leaves: each row names it all the same.
        QVERIFY(execute(conversation, kFrame));
        // Quotes and a comma in the command, to see that the CSV field is quoted.
        QVERIFY(!execute(conversation, "say \"hi\", you"));
        QVERIFY(!execute(conversation, "@SUM(1)\x07"));
        DdeDisconnect(conversation);
        QVERIFY2(m_velmo->errorsMention("Velmo: conversation 1 is with " + client + "\n"),
                 m_velmo->errorsRead().constData());
        // The rows of a batch of requests are written before their lines on standard output.
        const QByteArray printed = QByteArray(kFrame) + "\nsay \"hi\", you\n@SUM(1)\\x07\n";
        QCOMPARE(m_velmo->output(printed.size()), printed);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The header, three rows and the empty piece after the last line feed.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0],
                 QByteArray("time,client,verdict,reason,lat,lon,label,category,tag,command\r"));
        QVERIFY2(lines[1].endsWith("," + client
                                   + ",acknowledged,,-34.25000,123.45678,AB_CD,A,ACARS,"
                                     "0 -34.25000 123.45678 AB_CD A ACARS 5D\r"),
                 lines[1].constData());
        // The reason holds a comma, so it is quoted, and the quotes in the command are doubled.
        // The six commas between them enclose five empty columns, lat to tag, because a refused
        // command has no position to log.
        QVERIFY2(lines[2].endsWith("," + client
                                   + ",not processed,\"3 fields, expected "
                                     "7\",,,,,,\"say \"\"hi\"\", you\"\r"),
                 lines[2].constData());
        // Neither a control byte nor a formula reaches a spreadsheet.
        QVERIFY2(lines[3].endsWith("," + client
                                   + ",not processed,\"1 field, expected 7\",,,,,,"
                                     "'@SUM(1)\\x07\r"),
                 lines[3].constData());
        QCOMPARE(lines[4], QByteArray());
    }

    // A log whose reader stops reading: Velmo goes on answering, a signal ends it at once
    // with its conversations told, and it says how many rows it could not write; the pipe
    // holds whole rows only.
    void goesOnWhenItsLogStalls()
    {
        m_velmo.reset();
        QTemporaryDir folder;
        const QString path = folder.filePath("log.fifo");
        QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // Opened before Velmo starts, so that its log has a reader from the beginning, and then
        // left unread until Velmo has ended.
        FifoReader reader(path);
        QVERIFY(reader.isOpen());
        QVERIFY(startVelmo(OffscreenEnvironment(), {"--log", path}));
        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        // A logged row is at least 89 bytes long without its time and client: 49 up to the
        // command, 38 for the frame and 2 for the line end. 2000 rows make 178,000 bytes against
        // the 65,536 of the pipe, so the log is sure to stall on the way.
        const int unanswered = firstUnansweredOfManyFrames(conversation);
        QVERIFY2(unanswered < 0, qPrintable(QString("frame %1 unanswered").arg(unanswered)));
        QCOMPARE(::kill(pid_t(m_velmo->process().processId()), SIGTERM), 0);
        QVERIFY(m_velmo->exitsWith(kExitLogIncomplete));
        QVERIFY(m_velmo->errorsMention("Velmo: conversation 1 ended by Velmo\n"));
        static const QRegularExpression unwritten(
            R"(Velmo: (\d+) rows could not be written to the log\n)");
        // Waits for the line to arrive; only then can the expression below find the number in the
        // text read so far.
        QVERIFY(m_velmo->errorsMention(" rows could not be written to the log\n"));
        const auto told = unwritten.match(QString::fromUtf8(m_velmo->errorsRead()));
        QVERIFY2(told.hasMatch(), m_velmo->errorsRead().constData());
        // What Velmo wrote outlives it, since the pipe keeps its contents while the reader has it
        // open. With the only writer gone, reading comes to a true end.
        const int written = WholeRows(reader.readToEnd());
        QVERIFY2(written > 0, "the pipe holds a row cut, or none");
        // No row may be lost in silence: if 700 stand in the pipe, Velmo must have told of 1300.
        QCOMPARE(written + told.captured(1).toInt(), kManyFrames);
        DdeDisconnect(conversation);
    }

    // A file system that fills up: every frame acknowledged is logged or said, for its
    // batch, not to be; the file holds whole rows only; the exit status tells.
    void saysWhatItCouldNotLogOnAFullDisk()
    {
        m_velmo.reset();
        QTemporaryDir folder;
        // Declared after the folder and so destroyed before it: the file system is unmounted
        // before the temporary folder is removed. The QFile below is closed earlier still, so it
        // does not keep the mount busy.
        const SmallFileSystem disk(folder.path());
        // Lacking the right to mount says nothing about Velmo, so the test is skipped and not
        // failed.
        if (!disk.isMounted())
            QSKIP("cannot mount a small tmpfs (mounting needs root): " + disk.problem());
        const QString path = folder.filePath("velmo.csv");
        QVERIFY(startVelmo(OffscreenEnvironment(), {"--log", path}));
        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        const int unanswered = firstUnansweredOfManyFrames(conversation);
        QVERIFY2(unanswered < 0, qPrintable(QString("frame %1 unanswered").arg(unanswered)));
        DdeDisconnect(conversation);
        // Once the end of the conversation is reported, Velmo has handled the requests before it,
        // and the signal cannot cut any off.
        QVERIFY(m_velmo->errorsMention("Velmo: conversation 1 ended by the client\n"));
        QCOMPARE(::kill(pid_t(m_velmo->process().processId()), SIGTERM), 0);
        QVERIFY(m_velmo->exitsWith(kExitLogIncomplete));
        // Each batch that failed has a line of its own, so the numbers are added up, over
        // everything Velmo said until it ended.
        const int notLogged = RowsToldNotLogged(m_velmo->errorsToEnd());
        // Zero would mean that the file system never filled up and the test proved nothing.
        QVERIFY2(notLogged > 0, m_velmo->errorsRead().constData());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const int logged = WholeRows(file.readAll());
        QVERIFY2(logged >= 0, "the log holds a row cut");
        QCOMPARE(logged + notLogged, kManyFrames);
    }

    void refusesALogItCannotOpen_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        // The argument only selects the case; the test passes the path of a temporary folder,
        // which exists but cannot be opened as a log file.
        QTest::newRow("a folder") << "folder" << 6 << QByteArray("Velmo: cannot open the log ");
        QTest::newRow("no file named")
            << "" << 64 << QByteArray("Velmo: --log needs a file; see Velmo --help");
    }
    void refusesALogItCannotOpen()
    {
        QFETCH(QString, argument);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QTemporaryDir folder;
        // This second Velmo starts while the one from init() is running. It must still end with 6
        // or 64, not with the 0 of a hand-over. For the empty argument, --log is the last word of
        // the command line.
        VelmoProcess velmo(OffscreenEnvironment(), argument.isEmpty()
                                                       ? QStringList{"--log"}
                                                       : QStringList{"--log", folder.path()});
        QVERIFY(velmo.exitsWith(exitCode));
        QVERIFY(velmo.errorsMention(message));
        // The attempt must leave the first Velmo undisturbed, so it is asked for a conversation
        // afterwards.
        HCONV conversation = connectToVelmo();
        QVERIFY2(conversation, "the running Velmo stopped serving");
        DdeDisconnect(conversation);
    }

    // Qt sets the C library's locale from the environment; a decimal comma
    // must not creep into reading a frame.
    // A map cannot show what lies beyond it: such a frame is refused, and said so.
    void refusesPositionsOffTheMap_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QByteArray>("reason");
        QTest::newRow("95 degrees north") << 95.0 << 10.0 << QByteArray("latitude out of range");
        QTest::newRow("200 degrees east") << 10.0 << 200.0 << QByteArray("longitude out of range");
    }
    void refusesPositionsOffTheMap()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QByteArray, reason);
        // Building the frame gives it a matching checksum, so the range is the only ground for
        // refusal. The dereference relies on the builder giving a frame for these positions too.
        const QByteArray frame = QByteArray::fromStdString(
            *BuildPositionFrame(latitude, longitude, "AB_CD", "A", "ACARS"));
        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        QVERIFY(!execute(conversation, frame));
        QCOMPARE(DdeGetLastError(m_client), DMLERR_NOTPROCESSED);
        QVERIFY(m_velmo->errorsMention("not processed: " + reason));
        DdeDisconnect(conversation);
    }

    void saysOnceWhenTheShorelinesAreMissing_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed") << true;
        QTest::newRow("missing") << false;
    }
    void saysOnceWhenTheShorelinesAreMissing()
    {
        QFETCH(bool, installed);
        m_velmo.reset();
        QTemporaryDir empty;
        QProcessEnvironment environment = OffscreenEnvironment();
        // Without the variable Velmo looks in its usual place, so the row "installed" needs the
        // shoreline files on the machine that runs the test.
        environment.remove("VELMO_GSHHG_DIR");
        if (!installed)
            environment.insert("VELMO_GSHHG_DIR", empty.path());
        QVERIFY(startVelmo(environment));
        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        // Velmo serves and draws its map as before; its report of the request comes
        // after anything it said at the start.
        for (int i = 0; i < 3; ++i)
            QVERIFY(execute(conversation, kFrame));
        DdeDisconnect(conversation);
        QVERIFY(m_velmo->errorsMention("conversation 1 ended by the client"));
        const QByteArray errors = m_velmo->errorsRead();
        // Counted and not just looked for: three requests were served, yet the complaint may come
        // only once, and not at all with the files in place.
        QCOMPARE(errors.count("Velmo: cannot read "), installed ? 0 : 1);
        QCOMPARE(errors.count(
                     "binned_GSHHS_c.nc: No such file or directory; the map shows no coastlines "
                     "(Debian package gmt-gshhg-low)\n"),
                 installed ? 0 : 1);
    }

    // Under this locale the C library's strtod reads "-34.25000" as -34 and stops at the point.
    // The frame must be acknowledged all the same.
    void acceptsFramesUnderAGermanLocale()
    {
        m_velmo.reset();
        QProcessEnvironment environment = OffscreenEnvironment();
        environment.insert("LC_ALL", "de_DE.UTF-8");
        QVERIFY(startVelmo(environment));
        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        QVERIFY(execute(conversation, kFrame));
        // sizeof counts the closing NUL, 39 in all, which is just the length of the 38 characters
        // and their line feed.
        QCOMPARE(m_velmo->output(qsizetype(sizeof kFrame)), QByteArray(kFrame) + '\n');
        DdeDisconnect(conversation);
    }

    void servesSeveralClientsAtOnce()
    {
        HCONV first = connectToVelmo();
        HCONV second = connectToVelmo();
        QVERIFY(first && second);
        // Each execute() waits for its answer before the next is sent, so the order on standard
        // output is fixed although two conversations are open. The refusal on one must not affect
        // the other.
        QVERIFY(!execute(second, "not a frame"));
        QVERIFY(execute(first, kFrame));
        QVERIFY(execute(second, kFrame));
        const QByteArray expected = QByteArray("not a frame\n") + kFrame + '\n' + kFrame + '\n';
        QCOMPARE(m_velmo->output(expected.size()), expected);
        DdeDisconnect(first);
        DdeDisconnect(second);
    }

    // A flood from one client, posted without waiting and ended at once: every request is
    // printed in its order, and told on standard error before the end of its conversation.
    void printsAFloodWholeAndInOrder()
    {
        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        QByteArray lines;
        for (int i = 0; i < 50; ++i) {
            QByteArray data = "request " + QByteArray::number(i);
            lines += data + '\n';
            // Added after the line has been noted, because the NUL belongs to the request but is
            // not printed.
            data += '\0';
            DWORD id = 0;
            // TIMEOUT_ASYNC makes the call return without waiting for the answer, so requests can
            // pile up at Velmo. The identifier is received but not used: the answers are not
            // looked at here, only what Velmo prints.
            QVERIFY(DdeClientTransaction(reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()),
                                         conversation, nullptr, CF_TEXT, XTYP_EXECUTE,
                                         TIMEOUT_ASYNC, &id));
        }
        DdeDisconnect(conversation);
        QCOMPARE(m_velmo->output(lines.size()), lines);
        QVERIFY(m_velmo->errorsMention("Velmo: conversation 1 ended by the client\n"));
        const QByteArray errors = m_velmo->errorsRead();
        // The count shows that no request was dropped or told twice. The positions compared next
        // show that the last of them came before the end of the conversation.
        QCOMPARE(errors.count("Velmo: conversation 1: execute, "), 50);
        QVERIFY2(errors.lastIndexOf(": execute, ") < errors.indexOf("ended by the client"),
                 errors.constData());
    }

    // A second Velmo hands over to the first, and asks it to show its window unless its own
    // starter asked for a window that takes no focus.
    void secondVelmoHandsOverToTheFirst_data()
    {
        // A null string means that the variable is not set at all, which the test tells apart with
        // isNull().
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("asked");
        QTest::newRow("no hint: the first is asked to show its window")
            << QString() << QByteArray("asked it to show its window") << true;
        QTest::newRow("SW_SHOWNORMAL: the first is asked to show its window")
            << QString::number(SW_SHOWNORMAL) << QByteArray("asked it to show its window") << true;
        QTest::newRow("SW_SHOWMINNOACTIVE: the first is left as it is")
            << QString::number(SW_SHOWMINNOACTIVE) << QByteArray("its window is left as it is")
            << false;
    }
    void secondVelmoHandsOverToTheFirst()
    {
        QFETCH(QString, hint);
        QFETCH(QByteArray, message);
        QFETCH(bool, asked);
        QProcessEnvironment environment = OffscreenEnvironment();
        if (!hint.isNull())
            environment.insert(kShowHintVariable, hint);
        // The Velmo from init() is the first one and goes on running. Handing over counts as
        // success, so the second ends with 0.
        VelmoProcess second(environment);
        QVERIFY(second.exitsWith(0));
        QVERIFY(second.errorsMention("Velmo: another Velmo is already running on this session bus; "
                                     + message));
        QCOMPARE(second.process().readAllStandardOutput(), QByteArray());
        // The second asks before it ends; what the first says after a later conversation
        // opens, it has said of the request, if any.
        HCONV conversation = connectToVelmo();
        QVERIFY2(conversation, "the first Velmo stopped serving");
        QVERIFY(m_velmo->errorsMention("conversation 1 opened"));
        QCOMPARE(m_velmo->errorsRead().contains("Velmo: asked over the bus to show the window\n"),
                 asked);
        DdeDisconnect(conversation);
    }

    void refusesWhenAnotherProgramHoldsTheService()
    {
        // The service must be free for the other program below; with Velmo still there, the new
        // one would meet another Velmo and hand over.
        m_velmo.reset();
        DWORD holder = 0;
        // The test process itself plays the other program, with a second DDE instance that
        // registers the name Velmo.
        QCOMPARE(DdeInitializeA(&holder, IgnoreCallback, APPCLASS_STANDARD, 0), DMLERR_NO_ERROR);
        const DdeQtLoop holderLoop(holder);
        HSZ service = DdeCreateStringHandleA(holder, "Velmo", CP_WINANSI);
        const bool registered = DdeNameService(holder, service, nullptr, DNS_REGISTER);
        VelmoProcess velmo(OffscreenEnvironment());
        // The outcomes are only stored until the holder is taken down. A failing QVERIFY leaves
        // the function at once, and the service would then stay registered and spoil the tests
        // that follow.
        const bool refused = velmo.exitsWith(1);
        DdeFreeStringHandle(holder, service);
        DdeUninitialize(holder);
        QVERIFY(registered);
        QVERIFY(refused);
        QVERIFY(velmo.errorsMention(
            "Velmo: another server program holds the DDE service \"Velmo\" on this session bus\n"));
        QCOMPARE(velmo.process().readAllStandardOutput(), QByteArray());
    }

    // A signal ends the conversations as End all conversations does: each client is told by
    // Velmo itself, before the bus tells everyone that Velmo is gone. Its settings are written
    // as when its window is closed.
    void endsEveryConversationOnASignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }
    void endsEveryConversationOnASignal()
    {
        QFETCH(int, signal);
        m_velmo.reset();
        // The monitor starts before Velmo, so that it sees Velmo take its name and every message
        // after that.
        BusMonitor monitor(m_bus.address());
        // The monitor is told that it lost its own name once it monitors.
        QVERIFY(
            !monitor.until([](const BusMessage& m) { return m.member == "NameLost"; }).isEmpty());
        QVERIFY(startVelmo(OffscreenEnvironment()));
        const QList<BusMessage> start = monitor.until(
            [](const BusMessage& m) { return IsNameOwnerChanged(m, kServiceBusName); });
        QVERIFY(!start.isEmpty());
        // The third string is the new owner: for ("org.velmo.Dde.Service.velmo", "", ":1.9") it is
        // ":1.9". Velmo's signals carry this unique name as their sender, and the bus reports it
        // again when the connection ends.
        const QByteArray velmo = start.last().strings[2];
        QVERIFY(!velmo.isEmpty());
        HCONV first = connectToVelmo();
        HCONV second = connectToVelmo();
        QVERIFY(first && second);
        // Velmo has to know of both conversations before the signal comes, or it could not end
        // both.
        QVERIFY(m_velmo->errorsMention("conversation 2 opened"));

        // No settings file yet, so the values found after the exit were written by this run.
        QVERIFY(!QFile::exists(m_velmo->settingsFile()));
        QCOMPARE(::kill(pid_t(m_velmo->process().processId()), signal), 0);
        QVERIFY(m_velmo->exitsWith(0));
        const QSettings written(m_velmo->settingsFile(), QSettings::IniFormat);
        QVERIFY(written.value("window/size").toSize().isValid());
        QVERIFY(written.contains("map/zoom"));
        QVERIFY(written.value("table/maximumRows").toInt() > 0);
        // The list ends where the bus reports that Velmo's unique name is gone, so whatever is
        // counted in it was sent while Velmo was still connected.
        const QList<BusMessage> end =
            monitor.until([&velmo](const BusMessage& m) { return IsNameOwnerChanged(m, velmo); });
        QVERIFY2(!end.isEmpty(), "the bus never said that Velmo left");
        const auto disconnects =
            std::count_if(end.begin(), end.end(), [&velmo](const BusMessage& m) {
                return m.kind == "signal" && m.member == "Disconnected" && m.sender == velmo;
            });
        // One for each conversation. The sender is part of the condition, so a Disconnected from
        // the test's own client does not count.
        QCOMPARE(disconnects, 2);
        QVERIFY(m_velmo->errorsMention("conversation 1 ended by Velmo"));
        QVERIFY(m_velmo->errorsMention("conversation 2 ended by Velmo"));
        // Velmo has gone by now; these calls give up the client's own ends.
        DdeDisconnect(first);
        DdeDisconnect(second);
    }

    void failsCleanlyWithout_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        // Exit status 3 stands for a missing bus and 2 for each trouble with the display.
        QTest::newRow("session bus")
            << "bus" << 3 << QByteArray("Velmo: cannot reach the D-Bus session bus");
        QTest::newRow("DISPLAY, platform unset")
            << "display" << 2 << QByteArray("Velmo: no X display: DISPLAY is not set");
        QTest::newRow("DISPLAY, platform xcb")
            << "display xcb" << 2 << QByteArray("Velmo: no X display: DISPLAY is not set");
        QTest::newRow("unreachable display")
            << "unreachable display" << 2 << QByteArray("Velmo: cannot open the X display \"");
        QTest::newRow("display that never answers")
            << "silent display" << 2 << QByteArray("Velmo: the X display \":");
    }
    void failsCleanlyWithout()
    {
        QFETCH(QString, missing);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QTemporaryDir empty;
        // Set up for every row, though only one uses it. Nothing is wrong with the listener
        // itself: a client can connect but hears nothing back.
        const SilentDisplay silent;
        QVERIFY(silent.isListening());
        QProcessEnvironment environment = OffscreenEnvironment();
        if (missing == "bus") {
            // A socket path in an empty folder, where nothing listens. The runtime folder is moved
            // there too, as it is the other usual place to look for the session bus.
            environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + empty.path() + "/bus");
            environment.insert("XDG_RUNTIME_DIR", empty.path());
        } else {
            // Without the offscreen platform Velmo needs a real display. DISPLAY is already
            // missing from the base environment, so the two plain display rows need nothing more
            // than the platform unset or set to xcb.
            environment.remove("QT_QPA_PLATFORM");
            if (missing == "display xcb")
                environment.insert("QT_QPA_PLATFORM", "xcb");
            if (missing == "unreachable display")
                environment.insert("DISPLAY", empty.path() + "/X0");
            if (missing == "silent display")
                environment.insert("DISPLAY", QString::fromStdString(silent.name()));
        }
        VelmoProcess velmo(environment);
        QVERIFY(velmo.exitsWith(exitCode));
        QVERIFY(velmo.errorsMention(message));
        // A Velmo that could not start must print nothing where its user expects requests.
        QCOMPARE(velmo.process().readAllStandardOutput(), QByteArray());
    }

private:
    // Takes the environment by value, since it adds a socket of its own for this start. False
    // means that no readiness came in time; m_velmo then still holds the process, and cleanup()
    // removes it.
    bool startVelmo(QProcessEnvironment environment, const QStringList& arguments = {})
    {
        NotifySocket notify;
        environment.insert("NOTIFY_SOCKET", QString::fromStdString(notify.address()));
        // The new process is made before the assignment destroys the old one. A test that restarts
        // Velmo must therefore reset m_velmo first, or both run at once and the new one hands
        // over.
        m_velmo = std::make_unique<VelmoProcess>(environment, arguments);
        return notify.waitForReady(kReadyWait);
    }
    // Sends kManyFrames frames, taking Velmo's output now and then; the number of the first
    // that got no answer, or -1.
    int firstUnansweredOfManyFrames(HCONV conversation)
    {
        // Each frame waits for its answer, so a Velmo that blocks on its log shows up as the first
        // frame without one.
        for (int i = 0; i < kManyFrames; ++i) {
            if (!execute(conversation, kFrame))
                return i;
            // Emptied every hundred frames, so that a full pipe on standard output cannot be what
            // holds Velmo up.
            if (i % 100 == 0)
                m_velmo->takeOutput();
        }
        return -1;
    }
    // Gives null when the connection is refused. The caller ends the conversation with
    // DdeDisconnect.
    HCONV connectToVelmo()
    {
        HSZ topic = DdeCreateStringHandleA(m_client, "DDEServer_VELMO", CP_WINANSI);
        HCONV conversation = DdeConnect(m_client, m_service, topic, nullptr);
        DdeFreeStringHandle(m_client, topic);
        return conversation;
    }
    HDDEDATA execute(HCONV conversation, const QByteArray& command)
    {
        // The NUL is made part of the data and of its size: the 38 characters of kFrame go out as
        // 39 bytes.
        QByteArray data = command + '\0';
        // Waits for the answer, up to the time limit. The result is null unless the request was
        // acknowledged; DdeGetLastError then tells why.
        return DdeClientTransaction(reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()),
                                    conversation, nullptr, CF_TEXT, XTYP_EXECUTE, kExecuteTimeoutMs,
                                    nullptr);
    }

    // Declared first and so destroyed last: the bus outlasts the client and Velmo, which both use
    // it.
    PrivateBus m_bus;
    // DdeInitializeA takes 0 as the request for a new instance and stores its identifier here.
    DWORD m_client = 0;
    // Optional because it can be made only once the instance exists, and has to go before the
    // instance is given up.
    std::optional<DdeQtLoop> m_clientLoop;
    HSZ m_service = nullptr;
    // Null between tests, and in those that stop the Velmo of init() before starting another or
    // none.
    std::unique_ptr<VelmoProcess> m_velmo;
};

// Makes a QCoreApplication, which gives the test an event loop without needing a display for
// itself.
QTEST_GUILESS_MAIN(VelmoProgramTest)
#include "tst_velmo_program.moc"
