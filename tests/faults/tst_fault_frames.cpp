// 100,000 position frames sent to the real Velmo in bursts: its standard output holds
// every one, in order, byte for byte, none lost and none twice.

#include <QTest>

#include "fault_client.h"
#include "fault_scale.h"
#include "frame/position_frame.h"
#include "private_session.h"
#include "velmo_under_test.h"

namespace {

constexpr int kBurst = 1000;
constexpr int kWaitMs = 60000;

// Each frame differs from the others in its tag, and its checksum is right.
QByteArray FrameNumber(int n)
{
    const double latitude = -89.0 + (n % 17800) * 0.01;
    const double longitude = -179.0 + (n % 35800) * 0.01;
    return QByteArray::fromStdString(
        BuildPositionFrame(latitude, longitude, "FAULT TEST", "A", "N" + std::to_string(n))
            .value());
}

}  // namespace

class TestFaultFrames : public QObject {
    Q_OBJECT

private slots:
    void everyFrameArrivesOnceInOrder()
    {
        const int count = ScaledCount(100000);
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        VelmoUnderTest velmo;
        QVERIFY(velmo.start());
        FaultClient client;
        QVERIFY(client.connectToVelmo(kWaitMs));

        QByteArray expected;
        for (int sent = 0; sent < count;) {
            const int burstEnd = std::min(count, sent + kBurst);
            for (; sent < burstEnd; ++sent) {
                const QByteArray frame = FrameNumber(sent);
                expected += frame + '\n';
                QVERIFY(client.startExecute(frame));
            }
            QVERIFY(QTest::qWaitFor([&] { return FaultClient::m_completions == sent; }, kWaitMs));
        }
        QCOMPARE(FaultClient::m_acknowledged, count);
        // One frame more closes the output: Velmo writes in the order it received, so a
        // repeat of any earlier frame comes before this one.
        const QByteArray last = FrameNumber(count);
        QVERIFY(client.startExecute(last));
        expected += last + '\n';

        QByteArray output;
        QVERIFY(QTest::qWaitFor(
            [&] {
                output += velmo.takeOutput();
                return output.size() >= expected.size();
            },
            kWaitMs));
        QCOMPARE(output.count('\n'), count + 1);
        // Compared whole: a single wrong byte, loss or repeat fails here.
        QVERIFY(output == expected);
    }
};

QTEST_GUILESS_MAIN(TestFaultFrames)
#include "tst_fault_frames.moc"
