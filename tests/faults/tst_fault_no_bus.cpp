// client_Velmo's link as the program assembles it (the conversation component on our
// DDE library, and the server link), with no session bus: a connect with Velmo's window
// present shows the link closed, and nothing else fails.

#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "link/link_view.h"
#include "link/server_link.h"
#include "platform/conv/dde_client_conv.h"

namespace {

class RecordingView final : public LinkView {
public:
    void setStatusLine(std::string_view text) override { status = text; }
    void setResultLine(std::string_view text) override { result = text; }
    void showErrorBox(std::string_view text) override { boxes += std::string(text) + "\n"; }

    std::string status;
    std::string result;
    std::string boxes;
};

}  // namespace

class TestFaultNoBus : public QObject {
    Q_OBJECT

private slots:
    void connectShowsTheLinkClosed()
    {
        QTemporaryDir emptyRuntimeDir;
        QVERIFY(emptyRuntimeDir.isValid());
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                "unix:path=" + emptyRuntimeDir.filePath("no-bus").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", emptyRuntimeDir.path().toLocal8Bit());

        DdeClientInstance instance;
        QCOMPARE(instance.id(), 0u);
        TDdeClientConv conversation(instance, {});
        int closeNotices = 0;
        conversation.OnClose = [&] { ++closeNotices; };
        RecordingView view;
        bool linkOpen = true;
        const WindowSearch velmoWindowShown = [](const char*) { return true; };
        for (int attempt = 0; attempt < 2; ++attempt) {
            ConnectToServer(conversation, velmoWindowShown, linkOpen, view);
            QVERIFY(!linkOpen);
            QCOMPARE(view.status, std::string(kLinkClosedText));
        }
        QVERIFY(!conversation.ExecuteMacro("0 -34.25000 123.45678 AB_CD A ACARS 5D"));
        QCOMPARE(closeNotices, 0);
        QCOMPARE(view.boxes, std::string());
    }
};

QTEST_GUILESS_MAIN(TestFaultNoBus)
#include "tst_fault_no_bus.moc"
