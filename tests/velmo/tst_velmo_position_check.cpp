// What Velmo answers for a command: the frame check, then the rule that a position
// must lie on the map, [-90, 90] x [-180, 180], edges included.

#include "velmo/requests/map_position_check.h"

#include "frame/position_frame.h"

#include <QTest>

#include <string>

namespace {

// The frame comes from BuildPositionFrame itself, so its checksum fits and only the position can
// get it refused. An empty result would make value() throw and not slip into a row as a blank
// command. The builder has to accept positions off the map, as several rows below need.
std::string FrameAt(double latitude, double longitude)
{
    return BuildPositionFrame(latitude, longitude, "AB_CD", "A", "ACARS").value();
}

}  // namespace

class VelmoPositionCheckTest : public QObject {
    Q_OBJECT
private slots:
    void answersByFrameAndRange_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("reason");
        // The columns hold QByteArray, so the std::string is converted here once for all rows.
        const auto at = [](double latitude, double longitude) {
            return QByteArray::fromStdString(FrameAt(latitude, longitude));
        };
        QTest::newRow("inside") << at(-34.25, 123.45678) << true << QByteArray();
        // The edges belong to the map: a check with < in place of <= would fail this row and the
        // next four.
        QTest::newRow("north pole") << at(90, 0) << true << QByteArray();
        QTest::newRow("south pole") << at(-90, 0) << true << QByteArray();
        QTest::newRow("180 east") << at(0, 180) << true << QByteArray();
        QTest::newRow("180 west") << at(0, -180) << true << QByteArray();
        QTest::newRow("corner") << at(-90, -180) << true << QByteArray();
        QTest::newRow("95 north") << at(95, 10) << false << QByteArray("latitude out of range");
        // A frame writes five decimals, so 0.00001 is the smallest step past the edge that its
        // text still shows: 90.00001, not 90.00000.
        QTest::newRow("just beyond the north pole")
            << at(90.00001, 0) << false << QByteArray("latitude out of range");
        QTest::newRow("just beyond the south pole")
            << at(-90.00001, 0) << false << QByteArray("latitude out of range");
        QTest::newRow("200 east") << at(10, 200) << false << QByteArray("longitude out of range");
        QTest::newRow("just beyond 180 east")
            << at(0, 180.00001) << false << QByteArray("longitude out of range");
        QTest::newRow("just beyond 180 west")
            << at(0, -180.00001) << false << QByteArray("longitude out of range");
        // With both values out of range, only one reason is given, and it is the latitude's.
        QTest::newRow("both beyond: latitude named")
            << at(-100, 300) << false << QByteArray("latitude out of range");
        // Thirteen digits before the point must still be read as a number and refused for their
        // range.
        QTest::newRow("huge longitude")
            << at(0, 1e12) << false << QByteArray("longitude out of range");
        // The frame's own faults come first and keep their reasons.
        QTest::newRow("wrong checksum, out of range")
            << QByteArray("0 95.00000 10.00000 AB_CD A ACARS 00") << false
            << QByteArray("checksum 00, expected 45");
        QTest::newRow("not a frame")
            << QByteArray("hello") << false << QByteArray("1 field, expected 7");
    }
    void answersByFrameAndRange()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, valid);
        QFETCH(QByteArray, reason);
        const FrameCheck check = CheckMapPosition(command.toStdString());
        QCOMPARE(check.valid, valid);
        // This is checked for accepted rows too: their reason must be empty.
        QCOMPARE(QByteArray::fromStdString(check.reason), reason);
    }

    void keepsTheFieldsOfAnAcceptedFrame()
    {
        const FrameCheck check = CheckMapPosition(FrameAt(-34.25, 123.45678));
        QVERIFY(check.valid);
        // QCOMPARE compares doubles with a small tolerance, so the way through text need not be
        // exact to the last bit.
        QCOMPARE(check.latitude, -34.25);
        QCOMPARE(check.longitude, 123.45678);
        QCOMPARE(check.label, std::string("AB_CD"));
        QCOMPARE(check.category, std::string("A"));
        QCOMPARE(check.tag, std::string("ACARS"));
    }
};

QTEST_APPLESS_MAIN(VelmoPositionCheckTest)
#include "tst_velmo_position_check.moc"
