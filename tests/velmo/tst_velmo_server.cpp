// Velmo's DDE side in the test process, with clients in processes of their own
// (dde_probe): conversations counted, ended all at once, forgotten when a client
// leaves, and what an execute request hands to the window.

#include "velmo/requests/received_request.h"
#include "velmo/service/velmo_server.h"

#include "private_session.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWaitMs = 10000;
const char kFrame[] = "0 -34.25000 123.45678 AB_CD A ACARS 5D";

class Probe {
public:
    explicit Probe(const QStringList& arguments)
    {
        // The probe's complaints go straight to the test's own standard error, which keeps its
        // standard output to the lines that the tests compare.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(DDE_PROBE), arguments);
    }
    ~Probe()
    {
        // A test that failed half way leaves its probe running; it is ended here so that no stray
        // client stays on the bus.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    // The waits run the event loop: the server under test answers through it.
    // The next line it prints, or an empty one when none comes in time.
    QByteArray nextLine()
    {
        const bool ended = QTest::qWaitFor(
            [this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; },
            kWaitMs);
        return ended ? m_process.readLine().trimmed() : QByteArray();
    }
    // The next line, read while the server under test does not run: what the probe sends
    // meanwhile waits for the server's next turn.
    QByteArray nextLineUnserved()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(kWaitMs)) { }
        return m_process.readLine().trimmed();
    }
    void tell(const QByteArray& line) { m_process.write(line + '\n'); }
    // As the server names its client: the kernel's name of its program and its process id.
    std::string client() const
    {
        return "dde_probe[" + std::to_string(m_process.processId()) + "]";
    }
    bool finishedCleanly()
    {
        const bool ended =
            QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, kWaitMs);
        return ended && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }

private:
    QProcess m_process;
};

}  // namespace

class VelmoServerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_bus.isRunning()); }

    // A new server for each test and row, so that the count of conversations starts at none and
    // the service is free to be registered again.
    void init()
    {
        m_server = std::make_unique<DdeServer>();
        QCOMPARE(m_server->start(), DdeServer::StartResult::Started);
    }

    void cleanup() { m_server.reset(); }

    void endsEveryConversationAtOnce()
    {
        QSignalSpy counts(m_server.get(), &DdeServer::conversationCountChanged);
        Probe first({"DDEServer_VELMO"});
        Probe second({"DDEServer_VELMO"});
        QCOMPARE(first.nextLine(), QByteArray("connected"));
        QCOMPARE(second.nextLine(), QByteArray("connected"));
        // "connected" is the client's view; the server's own count is awaited before everything is
        // ended.
        QVERIFY(QTest::qWaitFor([&] { return m_server->conversationCount() == 2; }, kWaitMs));

        m_server->disconnectAll();
        // Checked with no turn of the event loop in between: the count is 0 as soon as
        // disconnectAll() returns, and the signal has already said so.
        QCOMPARE(m_server->conversationCount(), 0);
        QCOMPARE(counts.last().at(0).toInt(), 0);
        // The clients hear of it only now, while nextLine() runs the loop.
        QCOMPARE(first.nextLine(), QByteArray("closed by the server"));
        QCOMPARE(second.nextLine(), QByteArray("closed by the server"));
        QVERIFY(first.finishedCleanly());
        QVERIFY(second.finishedCleanly());
    }

    void forgetsAClientThatIsGone_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("client disconnects") << false;
        QTest::newRow("client process killed") << true;
    }
    void forgetsAClientThatIsGone()
    {
        QFETCH(bool, killed);
        Probe staying({"DDEServer_VELMO"});
        QCOMPARE(staying.nextLine(), QByteArray("connected"));
        // Without "leave" the probe keeps its conversation open until it is killed.
        Probe going(killed ? QStringList{"DDEServer_VELMO"}
                           : QStringList{"DDEServer_VELMO", "leave"});
        QCOMPARE(going.nextLine(), QByteArray("connected"));
        if (killed) {
            // Only the killed client is sure to be there still when the count is read. The one
            // that leaves by itself may be gone before a count of 2 could be seen, so its "left"
            // is awaited instead.
            QVERIFY(QTest::qWaitFor([&] { return m_server->conversationCount() == 2; }, kWaitMs));
            going.kill();
        } else {
            QCOMPARE(going.nextLine(), QByteArray("left"));
        }
        // Down to 1 and not 0: only the conversation of the client that left may be forgotten.
        QVERIFY(QTest::qWaitFor([&] { return m_server->conversationCount() == 1; }, kWaitMs));
        // Ending all afterwards still reaches the client that stayed.
        m_server->disconnectAll();
        QCOMPARE(staying.nextLine(), QByteArray("closed by the server"));
    }

    void handsEachExecuteToTheWindow_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("valid frame") << QByteArray(kFrame) << true << QByteArray("acknowledged");
        QTest::newRow("wrong checksum") << QByteArray("0 -34.25000 123.45678 AB_CD A ACARS 5C")
                                        << false << QByteArray("not processed");
    }
    void handsEachExecuteToTheWindow()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, valid);
        QFETCH(QByteArray, answer);
        std::vector<ReceivedRequest> received;
        // Requests come in batches, so they are appended and not assigned.
        connect(m_server.get(), &DdeServer::received, this,
                [&received](const std::vector<ReceivedRequest>& requests) {
                    received.insert(received.end(), requests.begin(), requests.end());
                });
        Probe probe({"DDEServer_VELMO", "execute", QString::fromLatin1(command)});
        QCOMPARE(probe.nextLine(), QByteArray("connected"));
        QCOMPARE(probe.nextLine(), answer);
        // Handed over after the loop's turn that answered it.
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), std::size_t(1), kWaitMs);
        const ReceivedRequest& request = received.front();
        QCOMPARE(QByteArray::fromStdString(request.command), command);
        // For the valid frame 39 bytes, the 38 characters and the NUL, whose index, counted from
        // 0, is 38.
        QCOMPARE(request.byteCount, std::size_t(command.size() + 1));
        QCOMPARE(request.firstNul, std::optional<std::size_t>(command.size()));
        // 1 is CF_TEXT.
        QCOMPARE(request.format, 1u);
        QCOMPARE(request.check.valid, valid);
        QVERIFY(request.conversation > 0);
        QVERIFY(request.time.isValid());
    }

    // A poke of Targets up to the bound is shown whole; one byte more is refused whole, said
    // in TargetsRefused, and the conversation goes on.
    void boundsAPokeOfTargets_data()
    {
        QTest::addColumn<std::size_t>("past");  // bytes beyond the bound
        QTest::newRow("at the bound") << std::size_t(0);
        QTest::newRow("a byte beyond") << std::size_t(1);
    }
    void boundsAPokeOfTargets()
    {
        QFETCH(std::size_t, past);
        // Records of 23 bytes, and blanks up to the size wanted (the probe adds the NUL).
        const std::size_t size = DdeServer::kMaxTargetsPokeBytes - 1 + past;
        QByteArray data;
        int records = 0;
        while (data.size() + 23 <= qsizetype(size))
            data += QString("id=t%1;lat=1;lon=2\n").arg(records++, 7, 10, QChar('0')).toLatin1();
        data += QByteArray(qsizetype(size) - data.size(), ' ');
        QTemporaryDir folder;
        QFile file(folder.filePath("records"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        file.close();

        std::vector<ReceivedRequest> received;
        connect(m_server.get(), &DdeServer::received, this,
                [&received](const std::vector<ReceivedRequest>& requests) {
                    received.insert(received.end(), requests.begin(), requests.end());
                });
        Probe probe({"DDEServer_VELMO", "poke-file", "Targets", file.fileName(), "request",
                     "TargetsRefused", "poke", "Targets", "id=after;lat=3;lon=4", "leave"});
        QCOMPARE(probe.nextLine(), QByteArray("connected"));
        if (past == 0) {
            QCOMPARE(probe.nextLine(), QByteArray("acknowledged 0x8000"));
            QCOMPARE(probe.nextLine(), QByteArray(""));
        } else {
            QCOMPARE(probe.nextLine(), QByteArray("not processed 0x00FF"));
            QCOMPARE(probe.nextLine(),
                     QByteArray("reason=a poke of 1048577 bytes, more than the 1048576 that "
                                "Velmo takes%3B none of its records shown\\n"));
        }
        QCOMPARE(probe.nextLine(), QByteArray("acknowledged 0x8000"));
        QCOMPARE(probe.nextLine(), QByteArray("left"));
        const std::size_t shown = past == 0 ? std::size_t(records) + 1 : 1;
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), shown, kWaitMs);
        QVERIFY(std::all_of(received.begin(), received.end(),
                            [](const ReceivedRequest& request) { return request.check.valid; }));
        QCOMPARE(QByteArray::fromStdString(received.back().command),
                 QByteArray("id=after;lat=3;lon=4"));
    }

    // Requests that come in one turn of the loop with their conversation's end are handed
    // over whole, in their order, before the end is told.
    void handsOverAFloodBeforeItsEnd()
    {
        // "wait" holds the probe back until it is told "go", so that all its requests can be sent
        // while the server stands still.
        QStringList arguments{"DDEServer_VELMO", "wait"};
        QList<QByteArray> expected{"conversations: 1"};
        for (int i = 0; i < 20; ++i) {
            expected << "request " + QByteArray::number(i);
            arguments << "post" << QString::fromLatin1(expected.last());
        }
        arguments << "leave";
        expected << "conversations: 0";
        // Both signals write to this one list, which makes their order among each other visible;
        // two lists could not show that the end came last.
        QList<QByteArray> seen;
        connect(m_server.get(), &DdeServer::received, this,
                [&seen](const std::vector<ReceivedRequest>& requests) {
                    for (const ReceivedRequest& request : requests)
                        seen << QByteArray::fromStdString(request.command);
                });
        connect(m_server.get(), &DdeServer::conversationCountChanged, this,
                [&seen](int count) { seen << "conversations: " + QByteArray::number(count); });
        Probe probe(arguments);
        QCOMPARE(probe.nextLine(), QByteArray("connected"));
        // The start of the conversation has to be told before the flood, or it might fall into the
        // same turn.
        QTRY_COMPARE_WITH_TIMEOUT(seen, QList<QByteArray>{"conversations: 1"}, kWaitMs);
        probe.tell("go");
        // The server gets no turn while these lines are read. All 20 requests and the end of the
        // conversation are therefore waiting when its loop runs again.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(probe.nextLineUnserved(), QByteArray("posted"));
        QCOMPARE(probe.nextLineUnserved(), QByteArray("left"));
        // Waits for the number of entries, 22 here: the start, 20 requests and the end. The full
        // comparison then names the first entry that differs.
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), expected.size(), kWaitMs);
        QCOMPARE(seen, expected);
    }

    // The bus's answer about the first client is held back: the second conversation is served
    // meanwhile, and each request is still named by its own client.
    void servesWhileAClientsNameIsAsked()
    {
        std::function<void()> answerFirst;
        m_server.reset();
        m_server = std::make_unique<DdeServer>(
            nullptr,
            [&answerFirst](const std::string& name, QObject* context, ClientProcessAnswer answer) {
                if (answerFirst)
                    AskClientProcess(name, context, std::move(answer));
                else
                    answerFirst = [=] { AskClientProcess(name, context, answer); };
            });
        QCOMPARE(m_server->start(), DdeServer::StartResult::Started);
        std::vector<ReceivedRequest> received;
        connect(m_server.get(), &DdeServer::received, this,
                [&received](const std::vector<ReceivedRequest>& requests) {
                    received.insert(received.end(), requests.begin(), requests.end());
                });
        Probe first({"DDEServer_VELMO", "execute", kFrame});
        QCOMPARE(first.nextLine(), QByteArray("connected"));
        QCOMPARE(first.nextLine(), QByteArray("acknowledged"));
        Probe second({"DDEServer_VELMO", "execute", kFrame});
        QCOMPARE(second.nextLine(), QByteArray("connected"));
        QCOMPARE(second.nextLine(), QByteArray("acknowledged"));
        // Held, in their order, until the first client is named.
        QVERIFY(received.empty());
        QVERIFY(answerFirst);
        answerFirst();
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), std::size_t(2), kWaitMs);
        QCOMPARE(received[0].client, first.client());
        QCOMPARE(received[1].client, second.client());
    }

private:
    // Declared before the server, so that the bus outlasts it.
    PrivateBus m_bus;
    std::unique_ptr<DdeServer> m_server;
};

// The event loop of this core application also carries the server, which is why the tests wait by
// running it.
QTEST_GUILESS_MAIN(VelmoServerTest)
#include "tst_velmo_server.moc"
