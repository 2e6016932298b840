// The real Velmo program on the test's own session bus (offscreen): readiness,
// its topic, what it answers and prints for each request, several clients, a
// second Velmo, and the clean failures without a bus or a display.

#include "platform/dde/ddeml.h"

#include "private_session.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace {

constexpr int kWaitMs = 10000;
constexpr DWORD kExecuteTimeoutMs = 10000;
const char kFrame[] = "0 -34.25000 123.45678 AB_CD A ACARS 5D";

// The starter's side of the readiness protocol: a datagram socket whose path
// goes to the program in NOTIFY_SOCKET.
class NotifySocket {
public:
    NotifySocket() : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(m_dir.path() + "/notify");
        if (m_fd < 0 || path.size() >= qsizetype(sizeof address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
        if (::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            m_path = QString::fromLocal8Bit(path);
    }
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    QString path() const { return m_path; }

    bool waitForReady()
    {
        QDeadlineTimer deadline(kWaitMs);
        pollfd watched{m_fd, POLLIN, 0};
        while (!deadline.hasExpired()) {
            if (::poll(&watched, 1, int(deadline.remainingTime())) <= 0)
                return false;
            char message[4096];
            const ssize_t size = ::recv(m_fd, message, sizeof message, 0);
            if (size > 0 && QByteArray(message, size).split('\n').contains("READY=1"))
                return true;
        }
        return false;
    }

private:
    QTemporaryDir m_dir;
    int m_fd;
    QString m_path;
};

class Velmo {
public:
    explicit Velmo(const QProcessEnvironment& environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(QStringLiteral(VELMO_EXECUTABLE), {});
    }
    ~Velmo()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    QProcess& process() { return m_process; }

    // Its standard output, once it holds at least size bytes.
    QByteArray output(qsizetype size)
    {
        QDeadlineTimer deadline(kWaitMs);
        while (m_process.bytesAvailable() < size && !deadline.hasExpired())
            m_process.waitForReadyRead(int(deadline.remainingTime()));
        return m_process.readAllStandardOutput();
    }
    bool errorsMention(const QByteArray& text)
    {
        QDeadlineTimer deadline(kWaitMs);
        while (!m_errors.contains(text) && !deadline.hasExpired()) {
            m_process.waitForReadyRead(100);
            m_errors += m_process.readAllStandardError();
        }
        return m_errors.contains(text);
    }
    bool exitsWith(int code)
    {
        return m_process.waitForFinished(kWaitMs) && m_process.exitStatus() == QProcess::NormalExit
               && m_process.exitCode() == code;
    }

private:
    QProcess m_process;
    QByteArray m_errors;
};

QProcessEnvironment offscreenEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    environment.remove("NOTIFY_SOCKET");
    return environment;
}

HDDEDATA ignoreCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

}  // namespace

class VelmoProgramTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_bus.isRunning());
        QCOMPARE(DdeInitializeA(&m_client, ignoreCallback, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
        m_service = DdeCreateStringHandleA(m_client, "Velmo", CP_WINANSI);
    }

    void cleanupTestCase()
    {
        DdeFreeStringHandle(m_client, m_service);
        DdeUninitialize(m_client);
    }

    void init()
    {
        NotifySocket notify;
        QProcessEnvironment environment = offscreenEnvironment();
        environment.insert("NOTIFY_SOCKET", notify.path());
        m_velmo = std::make_unique<Velmo>(environment);
        QVERIFY2(notify.waitForReady(), "Velmo sent no READY=1");
    }

    void cleanup()
    {
        m_velmo.reset();
    }

    void acceptsOnlyItsTopic_data()
    {
        QTest::addColumn<QByteArray>("topic");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("DDEServer_VELMO") << QByteArray("DDEServer_VELMO") << true;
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
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("valid frame") << QByteArray(kFrame) << true << QByteArray(kFrame);
        QTest::newRow("wrong checksum") << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5C") << false
                                        << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5C");
        QTest::newRow("line feed, carriage return, backslash")
            << QByteArray("a\\b\r\nc") << false << QByteArray("a\\\\b\\r\\nc");
        QTest::newRow("Windows-1252 bytes as received") << QByteArray("caf\xe9 \x80") << false
                                                        << QByteArray("caf\xe9 \x80");
        QTest::newRow("blanks only") << QByteArray("   ") << false << QByteArray("   ");
    }
    void answersAndPrintsEachRequest()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, acknowledged);
        QFETCH(QByteArray, line);
        HCONV conversation = connectToVelmo();
        QVERIFY(conversation);
        HDDEDATA answer = execute(conversation, command);
        QCOMPARE(answer != nullptr, acknowledged);
        if (!acknowledged)
            QCOMPARE(DdeGetLastError(m_client), DMLERR_NOTPROCESSED);
        QCOMPARE(m_velmo->output(line.size() + 1), line + '\n');
        QVERIFY(m_velmo->errorsMention(QByteArray::number(command.size() + 1) + " bytes, ended by a NUL"));
        DdeDisconnect(conversation);
    }

    void servesSeveralClientsAtOnce()
    {
        HCONV first = connectToVelmo();
        HCONV second = connectToVelmo();
        QVERIFY(first && second);
        QVERIFY(!execute(second, "not a frame"));
        QVERIFY(execute(first, kFrame));
        QVERIFY(execute(second, kFrame));
        const QByteArray expected = QByteArray("not a frame\n") + kFrame + '\n' + kFrame + '\n';
        QCOMPARE(m_velmo->output(expected.size()), expected);
        DdeDisconnect(first);
        DdeDisconnect(second);
    }

    void secondVelmoRefusesToStart()
    {
        Velmo second(offscreenEnvironment());
        QVERIFY(second.exitsWith(4));
        QVERIFY(second.errorsMention("Velmo: another Velmo server is already running on this session bus"));
        QCOMPARE(second.process().readAllStandardOutput(), QByteArray());
        HCONV conversation = connectToVelmo();
        QVERIFY2(conversation, "the first Velmo stopped serving");
        DdeDisconnect(conversation);
    }

    void failsCleanlyWithout_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("session bus") << "bus" << 3 << QByteArray("Velmo: cannot reach the D-Bus session bus");
        QTest::newRow("DISPLAY, platform unset") << "display" << 2
                                                 << QByteArray("Velmo: no X display: DISPLAY is not set");
        QTest::newRow("DISPLAY, platform xcb") << "display xcb" << 2
                                               << QByteArray("Velmo: no X display: DISPLAY is not set");
        QTest::newRow("unreachable display") << "unreachable display" << 2
                                           << QByteArray("Velmo: cannot open the X display \"");
    }
    void failsCleanlyWithout()
    {
        QFETCH(QString, missing);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, message);
        QTemporaryDir empty;
        QProcessEnvironment environment = offscreenEnvironment();
        if (missing == "bus") {
            environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + empty.path() + "/bus");
            environment.insert("XDG_RUNTIME_DIR", empty.path());
        } else {
            environment.remove("QT_QPA_PLATFORM");
            if (missing == "display xcb")
                environment.insert("QT_QPA_PLATFORM", "xcb");
            if (missing == "unreachable display")
                environment.insert("DISPLAY", empty.path() + "/X0");
        }
        Velmo velmo(environment);
        QVERIFY(velmo.exitsWith(exitCode));
        QVERIFY(velmo.errorsMention(message));
        QCOMPARE(velmo.process().readAllStandardOutput(), QByteArray());
    }

private:
    HCONV connectToVelmo()
    {
        HSZ topic = DdeCreateStringHandleA(m_client, "DDEServer_VELMO", CP_WINANSI);
        HCONV conversation = DdeConnect(m_client, m_service, topic, nullptr);
        DdeFreeStringHandle(m_client, topic);
        return conversation;
    }
    HDDEDATA execute(HCONV conversation, const QByteArray& command)
    {
        QByteArray data = command + '\0';
        return DdeClientTransaction(reinterpret_cast<BYTE*>(data.data()), DWORD(data.size()), conversation, nullptr,
                                    CF_TEXT, XTYP_EXECUTE, kExecuteTimeoutMs, nullptr);
    }

    PrivateBus m_bus;
    DWORD m_client = 0;
    HSZ m_service = nullptr;
    std::unique_ptr<Velmo> m_velmo;
};

QTEST_GUILESS_MAIN(VelmoProgramTest)
#include "tst_velmo_program.moc"
