// The conversation component, as client_Velmo uses it, when the real Velmo is killed
// in the middle of a burst, again and again, and when the session bus itself dies.

#include <signal.h>

#include <QCoreApplication>
#include <QTest>

#include "fault_scale.h"
#include "frame/position_frame.h"
#include "platform/conv/dde_client_conv.h"
#include "private_session.h"
#include "velmo_under_test.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr int kBurst = 300;

TDdeClientConvSettings VelmoSettings()
{
    TDdeClientConvSettings settings;
    settings.DdeService = "Velmo";
    settings.DdeTopic = "DDEServer_VELMO";
    return settings;
}

const std::string kFrame = BuildPositionFrame(-34.25, 123.45678, "AB CD", "A", "ACARS").value();

bool OpenWhenVelmoAnswers(TDdeClientConv& conversation)
{
    return QTest::qWaitFor([&] { return conversation.OpenLink(); }, kWaitMs);
}

}  // namespace

class TestFaultDeaths : public QObject {
    Q_OBJECT

private slots:
    void velmoKilledDuringBursts()
    {
        const int kills = ScaledCount(100);
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        DdeClientInstance instance;
        QVERIFY(instance.id() != 0);
        TDdeClientConv conversation(instance, VelmoSettings());
        int closeNotices = 0;
        conversation.OnClose = [&] { ++closeNotices; };

        for (int round = 1; round <= kills; ++round) {
            VelmoUnderTest velmo;
            QVERIFY(velmo.start());
            QVERIFY2(OpenWhenVelmoAnswers(conversation),
                     qPrintable(QString("round %1").arg(round)));
            // Velmo's first answers arrive while the rest of the burst is still on the way.
            for (int i = 0; i < kBurst; ++i)
                QVERIFY(conversation.ExecuteMacro(kFrame.c_str()));
            QVERIFY(QTest::qWaitFor([&] { return !velmo.takeOutput().isEmpty(); }, kWaitMs));
            ::kill(pid_t(velmo.process().processId()), SIGKILL);
            QVERIFY2(QTest::qWaitFor([&] { return closeNotices == round; }, kWaitMs),
                     qPrintable(QString("no close notice in round %1").arg(round)));
            QVERIFY(!conversation.isOpen());
            QVERIFY(!conversation.ExecuteMacro(kFrame.c_str()));
            QVERIFY(QTest::qWaitFor([&] { return velmo.process().state() == QProcess::NotRunning; },
                                    kWaitMs));
        }

        VelmoUnderTest velmo;
        QVERIFY(velmo.start());
        QVERIFY(OpenWhenVelmoAnswers(conversation));
        QVERIFY(conversation.ExecuteMacro(kFrame.c_str()));
        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += velmo.takeOutput();
                return output.contains('\n');
            },
            kWaitMs));
        QCOMPARE(output, QByteArray::fromStdString(kFrame) + '\n');
        // The bus told of every end before it passed on the last Velmo's answers: a second
        // notice of any of them would have come by now.
        QCOMPARE(closeNotices, kills);
    }

    void busKilledUnderConnectedClient()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        VelmoUnderTest velmo;
        QVERIFY(velmo.start());
        DdeClientInstance instance;
        TDdeClientConv conversation(instance, VelmoSettings());
        int closeNotices = 0;
        conversation.OnClose = [&] { ++closeNotices; };
        QVERIFY(OpenWhenVelmoAnswers(conversation));
        QVERIFY(conversation.ExecuteMacro(kFrame.c_str()));

        bus.kill();
        QVERIFY(QTest::qWaitFor([&] { return closeNotices == 1; }, kWaitMs));
        // The notice is the loss of the bus, and nothing reads the bus after it: whatever
        // is still due to run now runs, and brings no second notice.
        QCoreApplication::processEvents();
        QCOMPARE(closeNotices, 1);
        QVERIFY(!conversation.isOpen());
        QVERIFY(!conversation.ExecuteMacro(kFrame.c_str()));
        QVERIFY(!conversation.OpenLink());
        QCOMPARE(closeNotices, 1);
    }
};

QTEST_GUILESS_MAIN(TestFaultDeaths)
#include "tst_fault_deaths.moc"
