// Velmo's window without DDE: the bounded request log, the map's projection and
// what it tells a screen reader, and the window's controls.

#include "velmo/map_projection.h"
#include "velmo/map_view.h"
#include "velmo/received_request.h"
#include "velmo/request_log.h"
#include "velmo/server_window.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

ReceivedRequest validFrame(const std::string& label, double latitude, double longitude)
{
    ReceivedRequest request = ReadExecuteData("frame " + label + std::string(1, '\0'));
    request.conversation = 1;
    request.check.valid = true;
    request.check.label = label;
    request.check.latitude = latitude;
    request.check.longitude = longitude;
    return request;
}

ReceivedRequest refusedFrame(const std::string& command, const std::string& reason)
{
    ReceivedRequest request = ReadExecuteData(command);
    request.conversation = 2;
    request.check.reason = reason;
    return request;
}

QString cell(const RequestLog& log, int row, int column)
{
    return log.data(log.index(row, column)).toString();
}

}  // namespace

class VelmoViewTest : public QObject {
    Q_OBJECT
private slots:
    void logKeepsTheNewestUpToItsCapacity()
    {
        RequestLog log(3);
        for (int i = 1; i <= 5; ++i)
            log.append(refusedFrame("request " + std::to_string(i), "too short"));
        QCOMPARE(log.rowCount(), 3);
        QCOMPARE(cell(log, 0, RequestLog::Command), QString("request 3"));
        QCOMPARE(cell(log, 2, RequestLog::Command), QString("request 5"));
        QCOMPARE(log.receivedCount(), 5);
        QCOMPARE(log.refusedCount(), 5);
    }

    void logShowsVerdictBytesAndEscapedCommand()
    {
        RequestLog log;
        log.append(validFrame("AB_CD", -34.25, 123.45678));
        log.append(refusedFrame(std::string("a\r\nb\xe9\0", 6), "checksum 5C, expected 5D"));
        QCOMPARE(cell(log, 0, RequestLog::Verdict), QString("Acknowledged"));
        QCOMPARE(cell(log, 1, RequestLog::Verdict), QString("Not processed: checksum 5C, expected 5D"));
        QCOMPARE(cell(log, 1, RequestLog::Bytes), QString("6 bytes, ended by a NUL"));
        QCOMPARE(cell(log, 1, RequestLog::Command), QString("a\\r\\nb\u00e9"));
        QCOMPARE(cell(log, 1, RequestLog::Conversation), QString("2"));
        QCOMPARE(log.refusedCount(), 1);
    }

    void projectsPositions_data()
    {
        QTest::addColumn<double>("latitude");
        QTest::addColumn<double>("longitude");
        QTest::addColumn<QPointF>("point");
        // Map area 360 x 180 at (10, 20): one pixel per degree.
        QTest::newRow("north-west corner") << 90.0 << -180.0 << QPointF(10, 20);
        QTest::newRow("south-east corner") << -90.0 << 180.0 << QPointF(370, 200);
        QTest::newRow("null island in the centre") << 0.0 << 0.0 << QPointF(190, 110);
        QTest::newRow("demonstration frame") << -34.25 << 123.45678 << QPointF(313.45678, 144.25);
    }
    void projectsPositions()
    {
        QFETCH(double, latitude);
        QFETCH(double, longitude);
        QFETCH(QPointF, point);
        QCOMPARE(ProjectPosition(QRectF(10, 20, 360, 180), latitude, longitude), point);
    }

    void mapAreaIsTwoToOneAndCentred_data()
    {
        QTest::addColumn<QRectF>("bounds");
        QTest::addColumn<QRectF>("area");
        QTest::newRow("wide bounds") << QRectF(0, 0, 500, 100) << QRectF(150, 0, 200, 100);
        QTest::newRow("tall bounds") << QRectF(0, 0, 200, 300) << QRectF(0, 100, 200, 100);
        QTest::newRow("exact fit with offset") << QRectF(5, 5, 400, 200) << QRectF(5, 5, 400, 200);
    }
    void mapAreaIsTwoToOneAndCentred()
    {
        QFETCH(QRectF, bounds);
        QFETCH(QRectF, area);
        QCOMPARE(MapArea(bounds), area);
    }

    void mapKeepsTheLastPositionsAndDescribesThem()
    {
        MapView map(2);
        QCOMPARE(map.accessibleDescription(), QString("No positions"));
        map.addPosition({"ONE", 1, 2});
        QCOMPARE(map.accessibleDescription(), QString("1 position; last: ONE at 1.00000, 2.00000"));
        map.addPosition({"TWO", 10, 20});
        map.addPosition({"AB_CD", -34.25, 123.45678});
        QCOMPARE(map.positions().size(), std::size_t(2));
        QCOMPARE(map.positions().front().label, QString("TWO"));
        QCOMPARE(map.accessibleDescription(), QString("2 positions; last: AB_CD at -34.25000, 123.45678"));
        QVERIFY(!map.accessibleName().isEmpty());
    }

    void windowPlotsOnlyValidFrames()
    {
        ServerWindow window;
        QCOMPARE(window.windowTitle(), QString("Velmo"));
        window.showRequest(validFrame("AB_CD", -34.25, 123.45678));
        window.showRequest(refusedFrame("junk", "too few fields"));
        QCOMPARE(window.log()->rowCount(), 2);
        QCOMPARE(window.map()->positions().size(), std::size_t(1));
        QCOMPARE(window.map()->positions().back().label, QString("AB_CD"));
    }

    void endAllButtonFollowsTheOpenConversations()
    {
        ServerWindow window;
        window.show();
        auto* button = window.findChild<QPushButton*>();
        QVERIFY(button);
        QCOMPARE(button->text(), QString("End all conversations"));
        QVERIFY(!button->isEnabled());

        QSignalSpy requested(&window, &ServerWindow::endAllConversationsRequested);
        window.setConversationCount(2);
        QVERIFY(button->isEnabled());
        QVERIFY(window.findChild<QLabel*>()->text().contains("2 open conversations"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(requested.count(), 1);

        window.setConversationCount(0);
        QVERIFY(!button->isEnabled());
    }
};

QTEST_MAIN(VelmoViewTest)
#include "tst_velmo_view.moc"
