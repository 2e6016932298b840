// TForm1 on the offscreen platform: its stored layout, start state, keyboard and commands.

#include "platform/conv/dde_client_conv.h"
#include "ui/Unit1.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The exact text that the build button must put in Edit1; the tests compare it character by
// character, including the five decimals of both numbers.
const QString kFrame = "0 -34.25000 123.45678 AB_CD A ACARS 5D";

// The ways text reaches the frame field: the keyboard, the clipboard, and an accessibility
// tool's insert or new value.
constexpr int kTyped = 0;
constexpr int kPasted = 1;
constexpr int kInserted = 2;
constexpr int kSetValue = 3;

// Types text into the focused field as the keyboard would.
void Type(QWidget* widget, const QString& text)
{
    // The characters travel in the event's text and the key code stays unknown, so signs that many
    // keyboards lack, such as U+20AC, can be typed too.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
}

// Dismisses the next modal box once it shows and returns its text.
class BoxWatcher : public QObject {
public:
    // Create the watcher before the click that may open a box: the box's own loop holds up the
    // test code, and only a timer that is already running can still act.
    BoxWatcher()
    {
        QTimer::singleShot(0, this, [this] { poll(); });
    }
    // One entry for each box dismissed, in the order they came; it stays empty when no box opened.
    QStringList texts;

private:
    void poll()
    {
        // With no modal widget the cast gives null, and the method only sets the next look.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            texts << box->text();
            // Rejecting ends the box's loop, which lets the handler that opened it, and then the
            // test's click, return.
            box->reject();
        }
        // The timer is set again after each look, so several boxes in a row are caught. With this
        // as its context object, a pending call is dropped when the watcher is destroyed.
        QTimer::singleShot(10, this, [this] { poll(); });
    }
};

}  // namespace

// Qt Test calls init() and cleanup() around each data row, so each row gets a new form. LinkOpen
// and m_dde live longer than a form, and a test that changes LinkOpen relies on init() to reset it
// for the next one.
class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void controls_data();
    void controls();
    void stateRightAfterStart();
    void laterActivationsKeepTheLink();
    void windowProperties();
    void statusLineHasTheButtonHighlightBackground();
    void iconIs32x32In16Colours();
    void tabOrder_data();
    void tabOrder();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void enterInTheFrameFieldPressesNothing();
    void buildReplacesAnEditedFrame();
    void frameField_data();
    void frameField();
    void handlersWithoutAServer_data();
    void handlersWithoutAServer();

private:
    void showForm();
    // No session bus and no display here: the link can only be refused.
    DdeClientInstance m_dde;
    // The form is built with m_dde. Being declared after it, the form would also be destroyed
    // before it, even if cleanup() had not run.
    std::unique_ptr<TForm1> m_form;
};

void TestMainWindow::init()
{
    // LinkOpen is not part of the form, so a new form alone does not undo what the row before left
    // in it.
    LinkOpen = false;
    m_form = std::make_unique<TForm1>(m_dde);
}

void TestMainWindow::cleanup()
{
    // Destroying the form here keeps its window and focus from reaching into the next row.
    m_form.reset();
}

void TestMainWindow::showForm()
{
    m_form->show();
    m_form->activateWindow();
    // The focus and key tests need an active window: until one is active,
    // QApplication::focusWidget() can be null.
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
}

void TestMainWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");

    // Rectangles are x, y, width and height inside the form's 258 by 129 pixels.
    QTest::newRow("connect button") << "Connection_to_the_Velmo_server" << QRect(2, 0, 167, 19)
                                    << "Connection to the Velmo server";
    QTest::newRow("disconnect button")
        << "Disconnexion" << QRect(178, 0, 79, 19) << "Disconnection";
    QTest::newRow("status line") << "Label2" << QRect(2, 19, 255, 18)
                                 << "DDE link closed with the Velmo server";
    QTest::newRow("build button") << "Building_the_position_frame" << QRect(2, 53, 256, 19)
                                  << "Build the position frame and display it";
    // The field starts at y 71, which is also the last pixel row of the build button above it (53
    // + 19 - 1). The one-pixel overlap is part of the expected layout.
    QTest::newRow("frame field") << "Edit1" << QRect(2, 71, 256, 21) << "";
    QTest::newRow("transmit button") << "Transmitting_the_position_frame" << QRect(2, 93, 256, 19)
                                     << "Transmit the position frame to the Velmo server";
    QTest::newRow("result line") << "Label1" << QRect(2, 112, 224, 13) << "";
}

void TestMainWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);

    // Texts are read after the first show, because that show sets the start state.
    showForm();
    QWidget* control = m_form->findChild<QWidget*>(name);
    // The check returns from the test when the name is not found, before control is used below.
    QVERIFY2(control, qPrintable(name + " is missing"));
    QCOMPARE(control->geometry(), geometry);
    // The widget's kind decides how its text is read. The last branch takes the control for a
    // QLineEdit, so a row for another kind of widget needs a branch of its own.
    if (auto* button = qobject_cast<QPushButton*>(control))
        QCOMPARE(button->text(), text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), text);
    else
        QCOMPARE(qobject_cast<QLineEdit*>(control)->text(), text);
}

void TestMainWindow::stateRightAfterStart()
{
    // What a link before may have left: the first show must clear it.
    LinkOpen = true;
    showForm();
    QCOMPARE(m_form->Label2->text(), QString("DDE link closed with the Velmo server"));
    QCOMPARE(m_form->Edit1->text(), QString());
    QCOMPARE(m_form->Label1->text(), QString());
    // The frame field has the focus from the start; tabOrder() counts its steps from there.
    QCOMPARE(QApplication::focusWidget(), m_form->Edit1);
    QVERIFY(!LinkOpen);
}

void TestMainWindow::laterActivationsKeepTheLink()
{
    showForm();
    // Later activations stand for a link the client may hold open: they must not clear it.
    LinkOpen = true;
    // Minimizing and restoring makes the window active a second time without building a new form.
    m_form->showMinimized();
    m_form->showNormal();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QVERIFY(LinkOpen);
    // The test sets only the flag, so the status line must still show its start text; a changed
    // text would mean that a later activation had rewritten it.
    QCOMPARE(m_form->Label2->text(), QString("DDE link closed with the Velmo server"));
}

void TestMainWindow::windowProperties()
{
    showForm();
    QCOMPARE(m_form->windowTitle(), QString("DDE Velmo client DDE demonstration"));
    // Size, minimum and maximum are equal, which is what keeps the user from resizing the window.
    QCOMPARE(m_form->size(), QSize(258, 129));
    QCOMPARE(m_form->minimumSize(), QSize(258, 129));
    QCOMPARE(m_form->maximumSize(), QSize(258, 129));

    const Qt::WindowFlags flags = m_form->windowFlags();
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

    const QPoint offset = m_form->frameGeometry().center() - m_form->screen()->geometry().center();
    QVERIFY2(offset.isNull(), "the window is not centred on the screen");

    // font() returns the family that was asked for, while QFontInfo returns the one the system
    // really matched. The two checks together need a setup in which MS Sans Serif resolves to
    // Liberation Sans.
    QCOMPARE(m_form->font().family(), QString("MS Sans Serif"));
    QCOMPARE(m_form->font().pointSize(), 8);
    QCOMPARE(QFontInfo(m_form->font()).family(), QString("Liberation Sans"));
    QCOMPARE(m_form->backgroundRole(), QPalette::Button);
    QVERIFY(m_form->Label1->alignment().testFlag(Qt::AlignHCenter));
    // The same limit decides the paste rows of frameField_data(), which expect a cut at 255.
    QCOMPARE(m_form->Edit1->maxLength(), 255);
}

void TestMainWindow::statusLineHasTheButtonHighlightBackground()
{
    showForm();
    QLabel* status = m_form->Label2;
    QCOMPARE(status->backgroundRole(), QPalette::Light);
    // The role only names the colour; without autoFillBackground the label would let the form's
    // background show through.
    QVERIFY(status->autoFillBackground());
    // The label's far right holds no text: there the painted background shows.
    const QImage picture = status->grab().toImage();
    // Two less than the width and height is one pixel inside the last column and row, so the
    // sample does not lie on the very edge.
    const QColor corner = picture.pixelColor(picture.width() - 2, picture.height() - 2);
    QCOMPARE(corner, status->palette().color(QPalette::Light));
    // If both palette colours were equal, the check above would pass even for a label that paints
    // no background. This one makes sure it can tell them apart.
    QVERIFY(corner != m_form->palette().color(QPalette::Button));
}

void TestMainWindow::iconIs32x32In16Colours()
{
    const QIcon icon = m_form->windowIcon();
    // The size must be listed as available, since pixmap() could also return a picture scaled down
    // from a larger one.
    QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
    const QImage picture = icon.pixmap(QSize(32, 32)).toImage();
    // The set keeps each distinct pixel value once, alpha included, so transparent pixels count as
    // a colour of their own.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    }
    // More than two colours rules out a blank or two-tone picture; 16 is the upper limit.
    QVERIFY2(colours.size() > 2 && colours.size() <= 16,
             qPrintable(QString("%1 colours").arg(colours.size())));
}

void TestMainWindow::tabOrder_data()
{
    QTest::addColumn<bool>("backwards");
    QTest::addColumn<QStringList>("path");

    // The list starts with the control after Edit1 and ends with Edit1, so walking through it
    // proves that the order closes into a ring.
    const QStringList forward{"Transmitting_the_position_frame", "Connection_to_the_Velmo_server",
                              "Building_the_position_frame", "Disconnexion", "Edit1"};
    // Edit1 is the starting point here too, so it is skipped at the front of the reversed list and
    // added at the end: Disconnexion, build, connect, transmit, Edit1.
    QStringList backward(forward.crbegin() + 1, forward.crend());
    backward << "Edit1";
    QTest::newRow("Tab from the frame field goes round") << false << forward;
    QTest::newRow("Shift+Tab goes round the other way") << true << backward;
}

void TestMainWindow::tabOrder()
{
    QFETCH(bool, backwards);
    QFETCH(QStringList, path);

    showForm();
    QCOMPARE(QApplication::focusWidget(), m_form->Edit1);
    // Each key goes to whatever has the focus at that moment, so the first wrong step stops the
    // test at the control where the order breaks.
    for (const QString& next : path) {
        // Qt reports Shift+Tab as Key_Backtab, so a plain Key_Tab with the modifier would not be
        // the same event.
        if (backwards)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
}

void TestMainWindow::keysPressTheFocusedButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter of the main keys") << int(Qt::Key_Return);
    QTest::newRow("Enter of the keypad") << int(Qt::Key_Enter);
}

void TestMainWindow::keysPressTheFocusedButton()
{
    QFETCH(int, key);

    showForm();
    m_form->Building_the_position_frame->setFocus();
    // The spy shows whether Enter also reached a button without the focus, as it could through a
    // default button.
    QSignalSpy otherClicks(m_form->Transmitting_the_position_frame, &QPushButton::clicked);
    QTest::keyClick(m_form->Building_the_position_frame, Qt::Key(key));
    // Edit1 is empty after the start, so the frame text in it proves that the build handler ran.
    QCOMPARE(m_form->Edit1->text(), kFrame);
    QCOMPARE(otherClicks.count(), 0);
}

void TestMainWindow::enterInTheFrameFieldPressesNothing()
{
    showForm();
    const QList<QPushButton*> buttons = m_form->findChildren<QPushButton*>();
    // The count guards the loops below: with an empty list they would check nothing and still
    // pass.
    QCOMPARE(buttons.size(), 4);
    // QSignalSpy is a QObject and can't be copied or moved, so the vector holds pointers. The
    // spies must be in place before the keys are sent.
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (QPushButton* button : buttons)
        clicks.push_back(std::make_unique<QSignalSpy>(button, &QPushButton::clicked));

    QTest::keyClick(m_form->Edit1, Qt::Key_Return);
    QTest::keyClick(m_form->Edit1, Qt::Key_Enter);
    for (const auto& spy : clicks)
        QCOMPARE(spy->count(), 0);
    QCOMPARE(m_form->Edit1->text(), QString());
}

void TestMainWindow::buildReplacesAnEditedFrame()
{
    showForm();
    m_form->Edit1->setText("edited by hand");
    QTest::mouseClick(m_form->Building_the_position_frame, Qt::LeftButton);
    QCOMPARE(m_form->Edit1->text(), kFrame);

    // The old text now begins with the right frame, so a handler that appended, or that left a
    // field already starting with the frame alone, would be found out.
    m_form->Edit1->setText(kFrame + " and more");
    QTest::mouseClick(m_form->Building_the_position_frame, Qt::LeftButton);
    QCOMPARE(m_form->Edit1->text(), kFrame);
    // Building a frame must change neither the result line nor the status line.
    QCOMPARE(m_form->Label1->text(), QString());
    QCOMPARE(m_form->Label2->text(), QString("DDE link closed with the Velmo server"));
}

void TestMainWindow::frameField_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("route");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("after");

    // The curly quotes, z caron and euro sign have bytes in Windows-1252 but not in Latin-1, so a
    // field that accepted only Latin-1 would fail these rows.
    const QString windows1252Text = QString::fromUtf16(u"\u201CFrame\u201D \u017E \u20AC \u00E9");
    // Omega has no Windows-1252 byte. It stands between valid letters to show whether part of a
    // refused text gets in.
    const QString withOmega = QString::fromUtf16(u"CD\u03A9EF");
    // The NUL is added as a QChar because a plain literal would be read only up to it, giving just
    // CD.
    const QString withNul = QString("CD") + QChar(0) + "EF";
    QTest::newRow("typed e acute kept")
        << "AB" << kTyped << QString(QChar(0xE9)) << QString::fromUtf16(u"AB\u00E9");
    QTest::newRow("typed euro sign kept")
        << "" << kTyped << QString(QChar(0x20AC)) << QString(QChar(0x20AC));
    QTest::newRow("typed omega refused") << "AB" << kTyped << QString(QChar(0x03A9)) << "AB";
    QTest::newRow("typed NUL refused") << "AB" << kTyped << QString(QChar(0)) << "AB";
    QTest::newRow("pasted Windows-1252 text kept")
        << "" << kPasted << windows1252Text << windows1252Text;
    // The result must be AB and not ABCD: one bad character refuses the whole paste, even the
    // valid letters before it.
    QTest::newRow("paste with an omega refused whole") << "AB" << kPasted << withOmega << "AB";
    QTest::newRow("paste with a NUL refused whole") << "AB" << kPasted << withNul << "AB";
    QTest::newRow("paste of 300 characters cut at 255")
        << "" << kPasted << QString(300, 'x') << QString(255, 'x');
    // 250 characters leave room for 5 of the 10 pasted ones. Text that is too long is cut, whereas
    // text with a bad character is refused.
    QTest::newRow("paste onto 250 characters cut at 255")
        << QString(250, 'a') << kPasted << "bbbbbbbbbb" << QString(250, 'a') + "bbbbb";
    QTest::newRow("accessible insert of Windows-1252 text kept")
        << "AB" << kInserted << windows1252Text << "AB" + windows1252Text;
    QTest::newRow("accessible insert with an omega refused whole")
        << "AB" << kInserted << withOmega << "AB";
    QTest::newRow("accessible insert with a NUL refused whole")
        << "AB" << kInserted << withNul << "AB";
    // A new value replaces the whole text instead of adding to it. When refused, the old AB stays;
    // when accepted, as in the last row, AB is gone.
    QTest::newRow("accessible value with a NUL refused") << "AB" << kSetValue << withNul << "AB";
    QTest::newRow("accessible value with an omega refused")
        << "AB" << kSetValue << withOmega << "AB";
    QTest::newRow("accessible value of Windows-1252 text kept")
        << "AB" << kSetValue << windows1252Text << windows1252Text;
}

void TestMainWindow::frameField()
{
    QFETCH(QString, before);
    QFETCH(int, route);
    QFETCH(QString, input);
    QFETCH(QString, after);

    showForm();
    m_form->Edit1->setText(before);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(m_form->Edit1);
    // Both interfaces are needed by the last two routes, which use them without a further check.
    QVERIFY(accessible && accessible->editableTextInterface());
    switch (route) {
    case kTyped:
        Type(m_form->Edit1, input);
        break;
    case kPasted:
        QApplication::clipboard()->setText(input);
        // Pasting with Ctrl+V takes the path a user's paste takes through the field's key
        // handling.
        QTest::keyClick(m_form->Edit1, Qt::Key_V, Qt::ControlModifier);
        break;
    case kInserted:
        // The offset is the length of the old text, so the insert goes to its end.
        accessible->editableTextInterface()->insertText(int(before.size()), input);
        break;
    case kSetValue:
        accessible->setText(QAccessible::Value, input);
        break;
    }
    QCOMPARE(m_form->Edit1->text(), after);
}

void TestMainWindow::handlersWithoutAServer_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("status");

    const QString closed = "DDE link closed with the Velmo server";
    // The failed connection is reported in the status line alone, so the list of boxes is empty.
    QTest::newRow("connect finds no server window")
        << QStringList{"Connection_to_the_Velmo_server"} << QStringList{}
        << "First manually start Velmo.exe!";
    // The failed connection comes first so that the status line holds another text; only then does
    // the closed text prove that the disconnect button wrote it.
    QTest::newRow("disconnect while closed")
        << QStringList{"Connection_to_the_Velmo_server", "Disconnexion"} << QStringList{} << closed;
    // The link is closed here as well, yet only the empty field is reported: that check comes
    // first and ends the command.
    QTest::newRow("transmit with an empty field") << QStringList{"Transmitting_the_position_frame"}
                                                  << QStringList{"No frame to send"} << closed;
    // Building first fills the field, so the command gets past the empty check and reaches the one
    // for the link.
    QTest::newRow("transmit a frame with the link closed")
        << QStringList{"Building_the_position_frame", "Transmitting_the_position_frame"}
        << QStringList{"Not connected to the server"} << closed;
}

void TestMainWindow::handlersWithoutAServer()
{
    QFETCH(QStringList, buttons);
    QFETCH(QStringList, boxes);
    QFETCH(QString, status);

    showForm();
    BoxWatcher watcher;
    // A click that opens a box returns only after the watcher has dismissed it, so the buttons are
    // pressed strictly one after another.
    for (const QString& name : buttons)
        QTest::mouseClick(m_form->findChild<QPushButton*>(name), Qt::LeftButton);

    // Comparing whole lists finds a missing box, an extra one and a wrong order alike.
    QCOMPARE(watcher.texts, boxes);
    QCOMPARE(m_form->Label2->text(), status);
    QCOMPARE(m_form->Label1->text(), QString());
    QVERIFY(!LinkOpen);
}

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
