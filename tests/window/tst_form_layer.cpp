// The form behaviours of ours: taskbar name, fixed border, first-show notice, error box.

#include "platform/form/error_box.h"
#include "platform/form/form_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace {

// What the test saw of the box while it was open.
struct SeenBox {
    // These defaults describe a box that never came: the lambda in errorBox() returns early when
    // it finds none, so shown stays false and the first check after the call fails.
    bool shown = false;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttonTexts;
    bool okIsDefault = false;
    bool okIsEscape = false;
    bool modal = false;
    QPoint centre;
    bool closedByOk = false;  // the key or click closed the box, with OK as its answer
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the rows for the slot
// it is named after. No widget outlives its slot, so the tests can run alone or in a different
// order.
class TestFormLayer : public QObject {
    Q_OBJECT
private slots:
    void taskbarName_data();
    void taskbarName();
    void fixedSingleBorder();
    void firstShowNoticeComesOnce();
    void firstShowCentresTheWindow();
    void errorBox_data();
    void errorBox();
};

void TestFormLayer::taskbarName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    // Without a dot nothing is cut: the folder goes, the first letter stays as it is and the V is
    // lowered, giving client_velmo.
    QTest::newRow("the client") << "/work/build/bin/client_Velmo"
                                << "client_velmo";
    // The cut is at the first dot and not at the last, which would leave the Client part in the
    // name.
    QTest::newRow("cut at the first dot") << "/opt/Velmo.Client.exe"
                                          << "Velmo";
    QTest::newRow("first letter kept, the rest lowered") << "CLIENT"
                                                         << "Client";
    QTest::newRow("lower-case first letter stays") << "/bin/xTERM"
                                                   << "xterm";
    QTest::newRow("no folder") << "Program.EXE"
                               << "Program";
}

void TestFormLayer::taskbarName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(TaskbarName(path), name);
}

void TestFormLayer::fixedSingleBorder()
{
    QWidget window;
    // The size must be set before the call, since the minimum and maximum checked below are both
    // expected to be this size.
    window.resize(258, 129);
    MakeFixedSingleBorder(&window);

    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(window.minimumSize(), QSize(258, 129));
    QCOMPARE(window.maximumSize(), QSize(258, 129));
    QCOMPARE(window.backgroundRole(), QPalette::Button);
    QVERIFY(window.autoFillBackground());
}

void TestFormLayer::firstShowNoticeComesOnce()
{
    QWidget window;
    // The spy has to be attached before show(), because a signal sent earlier would not be
    // counted.
    QSignalSpy notices(new FirstShowNotice(&window), &FirstShowNotice::firstShown);
    QCOMPARE(notices.count(), 0);

    window.show();
    // No event loop has run since show(), so the notice must have been sent from within that call
    // and not queued.
    QCOMPARE(notices.count(), 1);
    // Showing again, restoring from minimized and activating could each be taken for a first show;
    // the count must stay at 1 through all of them.
    window.hide();
    window.show();
    window.showMinimized();
    window.showNormal();
    window.activateWindow();
    // The wait runs the event loop, so a late or queued second notice would also be counted by the
    // check that follows.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(notices.count(), 1);
}

void TestFormLayer::firstShowCentresTheWindow()
{
    QWidget window;
    window.resize(258, 129);
    // An explicit position keeps the window system from choosing one, so a centred result comes
    // from the notice.
    window.move(232, 158);
    // Nothing is connected to firstShown here: the notice object must centre the window by itself.
    new FirstShowNotice(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Both centres are in global coordinates. The frame is included, and the screen's full
    // geometry is used rather than the area left free by panels.
    const QPoint offset = window.frameGeometry().center() - window.screen()->geometry().center();
    QVERIFY2(offset.isNull(),
             qPrintable(QString("off centre by %1, %2").arg(offset.x()).arg(offset.y())));
}

void TestFormLayer::errorBox_data()
{
    QTest::addColumn<int>("key");  // 0: a click on the button
    QTest::newRow("Enter presses OK") << int(Qt::Key_Return);
    QTest::newRow("Esc presses OK") << int(Qt::Key_Escape);
    QTest::newRow("a click on OK") << 0;
}

void TestFormLayer::errorBox()
{
    QFETCH(int, key);

    // At 0,0 with 258 by 129 pixels the parent's centre is 128,64, so a box centred on its parent
    // instead of on the screen is told apart.
    QWidget parent;
    parent.resize(258, 129);
    parent.move(0, 0);
    parent.show();

    SeenBox seen;
    // Runs inside the box's loop; the box is looked for among all windows, so that a box
    // that is not modal is seen, and closed, too.
    QTimer::singleShot(0, this, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && qobject_cast<QMessageBox*>(window))
                box = qobject_cast<QMessageBox*>(window);
        }
        if (!box)
            return;
        seen.shown = true;
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        for (QAbstractButton* button : box->buttons())
            seen.buttonTexts << button->text();
        // value(0) gives null for an empty list, so a box without buttons leads to failed checks
        // and not to an invalid access.
        QAbstractButton* ok = box->buttons().value(0);
        seen.okIsDefault = ok && box->defaultButton() == ok;
        seen.okIsEscape = ok && box->escapeButton() == ok;
        seen.modal = box->isModal() && QApplication::activeModalWidget() == box;
        // The position is read before the key or click, while the box is still open.
        seen.centre = box->frameGeometry().center();
        // A key goes to the box and not to the button, so it is the box that must turn Enter and
        // Esc into a press of OK.
        if (key == 0 && ok)
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            QTest::keyClick(box, Qt::Key(key));
        // Both are delivered at once: a box that they closed is hidden by now.
        seen.closedByOk = !box->isVisible() && ok && box->clickedButton() == ok;
        // A box that ignored the input is closed by force; otherwise ShowErrorBox() would not
        // return and the test would hang instead of failing.
        if (!seen.closedByOk)
            box->done(QMessageBox::Cancel);
    });

    // The call blocks until the box is closed. The lambda therefore has to be queued before it,
    // and seen is filled once it returns.
    ShowErrorBox(&parent, "No frame to send");

    QVERIFY(seen.shown);
    QCOMPARE(seen.caption, QString("Erreur"));
    QCOMPARE(seen.text, QString("No frame to send"));
    QCOMPARE(seen.icon, QMessageBox::Critical);
    QCOMPARE(seen.buttonTexts, QStringList{"OK"});
    QVERIFY(seen.okIsDefault);
    QVERIFY(seen.okIsEscape);
    QVERIFY(seen.modal);
    const QPoint offset = seen.centre - parent.screen()->geometry().center();
    QVERIFY2(offset.isNull(), "the box is not centred on the screen");
    QVERIFY2(seen.closedByOk, "the box did not close with OK");
}

QTEST_MAIN(TestFormLayer)
#include "tst_form_layer.moc"
