// The server link's handlers against a recording conversation: which calls they
// make, in which order, and that linkOpen and the window's texts stay in step.

#include "link/frame_transmission.h"
#include "link/link_view.h"
#include "link/server_link.h"
#include "platform/conv/client_conversation.h"

#include <QTest>

namespace {

using Log = QStringList;

// Writes each text together with the value of linkOpen at that moment, so the log also shows
// whether a handler changed the flag before or after it spoke to the window.
struct Recorder : LinkView {
    Log log;
    bool linkOpen = false;

    void setStatusLine(std::string_view text) override { record("status", text); }
    void setResultLine(std::string_view text) override { record("result", text); }
    void showErrorBox(std::string_view text) override { record("box", text); }

    void record(const char* what, std::string_view text)
    {
        log << QString("%1 \"%2\" linkOpen=%3")
                   .arg(what, QString::fromLatin1(text.data(), qsizetype(text.size())))
                   .arg(linkOpen);
    }
};

// Behaves as the component does: closing an open conversation raises the close
// notice, which the window answers with ConversationEnded.
struct RecordingConversation : ClientConversation {
    // Held by reference, so the tests declare the Recorder first and it outlives the conversation.
    Recorder& recorder;
    bool open = false;
    // The scripted answers: opens decides whether OpenLink succeeds, executes what ExecuteMacro
    // returns.
    bool opens = true;
    bool executes = true;

    explicit RecordingConversation(Recorder& r) : recorder(r) { }

    void SetLink(const std::string& service, const std::string& topic) override
    {
        // Closes before it logs, so when a conversation was open the closed status stands ahead of
        // the "SetLink" line.
        CloseLink();
        recorder.log << QString("SetLink %1 %2").arg(service.c_str(), topic.c_str());
    }
    bool OpenLink() override
    {
        recorder.log << "OpenLink";
        // An open conversation refuses a second opening, so a handler that skipped SetLink would
        // get false here.
        if (open)
            return false;
        open = opens;
        return open;
    }
    void CloseLink() override
    {
        if (open) {
            // The notice comes while open is still true, in the order that the real component
            // keeps. It clears recorder.linkOpen, so the tests must hand that same flag to the
            // handler.
            ConversationEnded(recorder.linkOpen, recorder);
            open = false;
        }
    }
    bool ExecuteMacro(const char* command) override
    {
        // Logged whether or not the conversation is open, so a request sent over a closed link
        // would show.
        recorder.log << QString("Execute \"%1\"").arg(command);
        return executes;
    }
};

// linkOpen=1 is part of the expected text: the flag must be set before the status line is written.
// The closed and missing lines likewise expect it cleared first.
const QString kOpen = "status \"DDE link open with the Velmo server\" linkOpen=1";
const QString kClosed = "status \"DDE link closed with the Velmo server\" linkOpen=0";
const QString kMissing = "status \"First manually start Velmo.exe!\" linkOpen=0";
const QString kSetLink = "SetLink Velmo DDEServer_VELMO";

}  // namespace

class TestServerLink : public QObject {
    Q_OBJECT

private slots:
    void connect_data();
    void connect();
    void disconnect_data();
    void disconnect();
    void closeNoticeLeavesTheResultLine();
    void transmit_data();
    void transmit();
};

void TestServerLink::connect_data()
{
    QTest::addColumn<bool>("windowFound");
    QTest::addColumn<bool>("alreadyOpen");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<Log>("expected");
    QTest::addColumn<bool>("openAfter");

    QTest::newRow("no server window: nothing on the DDE side")
        << false << false << true << Log{kMissing} << false;
    // The conversation is left alone, yet linkOpen is expected to be 0 by the time the status line
    // is written. The last column is about the conversation only.
    QTest::newRow("no server window: an open conversation stays open")
        << false << true << true << Log{kMissing} << true;
    QTest::newRow("server refuses")
        << true << false << false << Log{kSetLink, "OpenLink", kClosed} << false;
    QTest::newRow("server accepts")
        << true << false << true << Log{kSetLink, "OpenLink", kOpen} << true;
    // SetLink closes the old conversation, whose notice logs the closed status; then come
    // SetLink's own line, the opening and the open status.
    QTest::newRow("connect while connected passes through closed")
        << true << true << true << Log{kClosed, kSetLink, "OpenLink", kOpen} << true;
}

void TestServerLink::connect()
{
    QFETCH(bool, windowFound);
    QFETCH(bool, alreadyOpen);
    QFETCH(bool, opens);
    QFETCH(Log, expected);
    QFETCH(bool, openAfter);

    Recorder recorder;
    RecordingConversation conversation(recorder);
    conversation.open = alreadyOpen;
    conversation.opens = opens;
    recorder.linkOpen = alreadyOpen;
    QString searched;
    // Stands in for the window search: it keeps the title asked for and answers as the row says.
    auto search = [&](const char* title) {
        searched = title;
        return windowFound;
    };

    ConnectToServer(conversation, search, recorder.linkOpen, recorder);

    QCOMPARE(searched, "Velmo");
    QCOMPARE(recorder.log, expected);
    QCOMPARE(conversation.open, openAfter);
    // Differs from conversation.open in one row: with no window found the flag is false even
    // though the conversation stays open.
    QCOMPARE(recorder.linkOpen, openAfter && windowFound);
}

void TestServerLink::disconnect_data()
{
    QTest::addColumn<bool>("alreadyOpen");
    QTest::addColumn<Log>("expected");

    // Two equal lines: the first comes from ConversationEnded, raised inside CloseLink, the second
    // from DisconnectFromServer itself. While closed only the second remains.
    QTest::newRow("while open: the close notice, then closed") << true << Log{kClosed, kClosed};
    QTest::newRow("while closed: no notice, still closed") << false << Log{kClosed};
}

void TestServerLink::disconnect()
{
    QFETCH(bool, alreadyOpen);
    QFETCH(Log, expected);

    Recorder recorder;
    RecordingConversation conversation(recorder);
    conversation.open = alreadyOpen;
    // The flag and the conversation start in step, as they would after a successful connect.
    recorder.linkOpen = alreadyOpen;

    DisconnectFromServer(conversation, recorder.linkOpen, recorder);

    QCOMPARE(recorder.log, expected);
    QVERIFY(!conversation.open);
    QVERIFY(!recorder.linkOpen);
}

void TestServerLink::closeNoticeLeavesTheResultLine()
{
    Recorder recorder;
    RecordingConversation conversation(recorder);
    ConnectToServer(
        conversation, [](const char*) { return true; }, recorder.linkOpen, recorder);
    // Puts a text on the result line before the conversation ends; the log is then cleared, so
    // only what follows is compared.
    TransmitFrame("0 -34.25000 123.45678 AB_CD A ACARS 5D", recorder.linkOpen, conversation,
                  recorder);
    recorder.log.clear();

    ConversationEnded(recorder.linkOpen, recorder);
    // The notice has cleared linkOpen, so this frame stops at the error box. With no "result" line
    // in the log, the earlier result is still what the window shows.
    TransmitFrame("again", recorder.linkOpen, conversation, recorder);

    QCOMPARE(recorder.log, (Log{kClosed, "box \"Not connected to the server\" linkOpen=0"}));
}

void TestServerLink::transmit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("linkOpen");
    QTest::addColumn<bool>("executes");
    QTest::addColumn<Log>("expected");

    const QString success = "result \"Success to transmit the frame\" linkOpen=1";
    // A failed request leaves linkOpen at 1: it does not count as the end of the link.
    const QString failure = "result \"Failure to transmit the frame\" linkOpen=1";
    const QByteArray frame = "0 -34.25000 123.45678 AB_CD A ACARS 5D";

    QTest::newRow("frame sent") << frame << true << true
                                << Log{"Execute \"" + frame + "\"", success};
    QTest::newRow("request not started")
        << frame << true << false << Log{"Execute \"" + frame + "\"", failure};
    QTest::newRow("empty field, link open")
        << QByteArray() << true << true << Log{"box \"No frame to send\" linkOpen=1"};
    // Both conditions fail here, and only the box for the empty text may appear, which fixes the
    // order of the two checks.
    QTest::newRow("empty field is checked before the link")
        << QByteArray() << false << true << Log{"box \"No frame to send\" linkOpen=0"};
    QTest::newRow("link closed") << frame << false << true
                                 << Log{"box \"Not connected to the server\" linkOpen=0"};
    QTest::newRow("blanks at both ends are sent as typed")
        << QByteArray("  AB  ") << true << true << Log{"Execute \"  AB  \"", success};
    // Blanks do not count as an empty text: nothing is trimmed before the check.
    QTest::newRow("only blanks are sent")
        << QByteArray("   ") << true << true << Log{"Execute \"   \"", success};
    const QByteArray longest(255, 'x');
    QTest::newRow("255 characters fit the request")
        << longest << true << true << Log{"Execute \"" + longest + "\"", success};
    // The log holds the failure line alone: one character over the limit and ExecuteMacro is not
    // called at all, not even with the first 255.
    QTest::newRow("256 characters are not sent cut")
        << QByteArray(256, 'x') << true << true << Log{failure};
}

void TestServerLink::transmit()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, linkOpen);
    QFETCH(bool, executes);
    QFETCH(Log, expected);

    Recorder recorder;
    RecordingConversation conversation(recorder);
    conversation.open = linkOpen;
    conversation.executes = executes;
    // The handler gets the row's value as an argument, while the log prints the recorder's flag;
    // both must be set alike for the expected texts to match.
    recorder.linkOpen = linkOpen;

    TransmitFrame(text.toStdString(), linkOpen, conversation, recorder);

    QCOMPARE(recorder.log, expected);
}

// Runs the tests without an application object, which is enough as nothing here waits for events.
QTEST_APPLESS_MAIN(TestServerLink)
#include "tst_server_link.moc"
