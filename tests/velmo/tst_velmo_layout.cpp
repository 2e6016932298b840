// Velmo's window on a real X server's 1280 x 800 screen, at the dpi that VELMO_TEST_DPI names
// (96 unless set; Qt scales by Xft.dpi, as on a desktop): the map gets most of the window and
// the whole world drawn is large on it, the lists below still show rows, the status stays one
// line however long its text, and the window stays within the screen. Sizes are the widgets'.

#include "velmo/app/server_window.h"
#include "velmo/map/map_view.h"

#include "private_session.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QTest>

#include <cstdio>

namespace {

constexpr QSize kScreen(1280, 800);

double Area(const QSizeF& size)
{
    return size.width() * size.height();
}

}  // namespace

class VelmoLayoutTest : public QObject {
    Q_OBJECT
public:
    explicit VelmoLayoutTest(int dpi) : m_dpi(dpi) { }

private slots:
    void initTestCase()
    {
        m_window.setConversationCount(3);
        // A status as long as it gets: a log that loses rows says why.
        m_window.showLogLoss(12, "No space left on device (the file system holding "
                                 "/var/log/velmo/velmo.csv is full)");
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));
        QVERIFY(QTest::qWaitFor([this] { return m_window.map()->height() > 0; }));
        std::printf("%d dpi, scale %.2f: window %dx%d, map %dx%d, world %.0fx%.0f (logical)\n",
                    m_dpi, m_window.devicePixelRatioF(), m_window.width(), m_window.height(),
                    m_window.map()->width(), m_window.map()->height(), world().width(),
                    world().height());
    }

    void windowStaysWithinTheScreen()
    {
        const QRect room = m_window.screen()->availableGeometry();
        QCOMPARE(room.size() * m_window.devicePixelRatioF(), kScreen);
        QVERIFY2(room.contains(m_window.geometry()),
                 qPrintable(QString("%1x%2").arg(m_window.width()).arg(m_window.height())));
    }

    // Most of the window, and the whole world at least half the screen's width.
    void mapGetsMostOfTheWindow()
    {
        const double share = Area(m_window.map()->size()) / Area(m_window.size());
        QVERIFY2(share >= 0.57, qPrintable(QString::number(share)));
        const double across = world().width() / m_window.screen()->availableGeometry().width();
        QVERIFY2(across >= 0.5, qPrintable(QString::number(across)));
    }

    // The targets' list shows a few whole rows below its header.
    void listShowsRows()
    {
        QTableView* list = m_window.targetList();
        const int rows = list->viewport()->height() / list->verticalHeader()->defaultSectionSize();
        QVERIFY2(rows >= 3, qPrintable(QString::number(rows)));
    }

    // One line high, its whole text still the label's, for a screen reader.
    void statusIsOneLine()
    {
        auto* status = m_window.findChild<QLabel*>("status");
        QVERIFY(status);
        QVERIFY(status->text().contains("12 rows not logged: No space left on device"));
        QVERIFY2(status->height() < 2 * status->fontMetrics().lineSpacing(),
                 qPrintable(QString::number(status->height())));
        QVERIFY(status->geometry().right() < m_window.width());
    }

private:
    QRectF world() const { return WorldFrame(m_window.map()->frame().area).area; }

    int m_dpi;
    ServerWindow m_window;
};

int main(int argc, char** argv)
{
    const int dpi = qEnvironmentVariableIsSet("VELMO_TEST_DPI")
                        ? qEnvironmentVariableIntValue("VELMO_TEST_DPI")
                        : 96;
    PrivateDisplay display(PrivateDisplay::WindowManager::None, dpi, kScreen);
    if (!display.isRunning() || (dpi != 96 && !SetXftDpi(dpi))) {
        std::fputs("tst_velmo_layout: cannot start Xvfb at that dpi\n", stderr);
        return 1;
    }
    qunsetenv("QT_QPA_PLATFORM");
    QApplication application(argc, argv);
    VelmoLayoutTest test(dpi);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_velmo_layout.moc"
