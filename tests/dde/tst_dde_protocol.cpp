// The interface that a live server introspects as is the one that docs/protocol.md shows: the
// document cannot drift from the code.

#include <systemd/sd-bus.h>

#include <memory>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include "dde/core/dde_instance.h"
#include "dde_test_parties.h"
#include "private_session.h"

namespace {

using Interfaces = QMap<QString, QString>;  // name → its element, one line per tag, trimmed

// Our interfaces in an introspection text; the standard ones are left out.
Interfaces OurInterfaces(const QString& xml)
{
    // The lazy match ends each element at its own closing tag, and the dot must match newlines
    // because an element spans many lines. Capture 1 is the name, capture 0 the whole element.
    static const QRegularExpression element(
        "<interface name=\"(org\\.velmo\\.Dde\\.[^\"]+)\">.*?</interface>",
        QRegularExpression::DotMatchesEverythingOption);
    Interfaces found;
    for (const QRegularExpressionMatch& match : element.globalMatch(xml)) {
        QStringList lines = match.captured(0).split('\n');
        // Indentation may differ between the two sources; tag order, attributes and line breaks
        // still count in the comparison.
        for (QString& line : lines)
            line = line.trimmed();
        found.insert(match.captured(1), lines.join('\n'));
    }
    return found;
}

QString DocumentedXml()
{
    QFile document(PROTOCOL_DOCUMENT);
    // An unreadable document gives no interfaces, which the test's isEmpty check turns into a
    // failure.
    if (!document.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression block("```xml\\n(.*?)```",
                                          QRegularExpression::DotMatchesEverythingOption);
    QString xml;
    for (const QRegularExpressionMatch& match : block.globalMatch(document.readAll()))
        xml += match.captured(1);
    return xml;
}

// The parties answer from this thread's event loop, so the call must not block it.
QString Introspect(const char* path)
{
    sd_bus* raw = nullptr;
    if (sd_bus_open_user(&raw) < 0)
        return {};
    const std::unique_ptr<sd_bus, decltype(&sd_bus_flush_close_unref)> bus(
        raw, &sd_bus_flush_close_unref);
    sd_bus_message* call = nullptr;
    sd_bus_message_new_method_call(bus.get(), &call, "org.velmo.Dde.Service.velmo", path,
                                   "org.freedesktop.DBus.Introspectable", "Introspect");
    QString xml;
    bool answered = false;
    // sd-bus takes a plain function pointer, so the lambda can capture nothing and reaches the
    // locals through this struct.
    struct Answer {
        QString* xml;
        bool* answered;
    } answer{&xml, &answered};
    auto onReply = [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto* answer = static_cast<Answer*>(userdata);
        const char* text = nullptr;
        // A reply that does not hold a string leaves xml empty but still ends the wait.
        if (sd_bus_message_read(reply, "s", &text) >= 0)
            *answer->xml = QString::fromUtf8(text);
        *answer->answered = true;
        return 1;
    };
    sd_bus_call_async(bus.get(), nullptr, call, onReply, &answer, 0);
    sd_bus_message_unref(call);
    const bool done = QTest::qWaitFor(
        [&] {
            // One call handles at most one step, so this drains what is ready; between tries
            // qWaitFor runs the Qt event loop, where the parties answer.
            while (sd_bus_process(bus.get(), nullptr) > 0) { }
            return answered;
        },
        10000);
    return done ? xml : QString();
}

}  // namespace

class TestDdeProtocol : public QObject {
    Q_OBJECT

private slots:
    void liveIntrospectionIsTheDocumentedOne();
};

void TestDdeProtocol::liveIntrospectionIsTheDocumentedOne()
{
    PrivateBus bus;
    QVERIFY(bus.isRunning());
    OpenConversation open;
    QVERIFY(open.conversation != nullptr);

    // In the path, _5F stands for an underscore, whose code is 0x5F.
    Interfaces live = OurInterfaces(Introspect("/org/velmo/Dde/Topic/ddeserver_5Fvelmo"));
    live.insert(OurInterfaces(Introspect(dde::LiveConversation(open.conversation)->path.c_str())));
    const Interfaces documented = OurInterfaces(DocumentedXml());

    // Without this, two empty maps would compare equal and the test would pass having checked
    // nothing.
    QVERIFY(!documented.isEmpty());
    // Keys come sorted, so a missing or extra interface fails here, before the texts are compared.
    QCOMPARE(live.keys(), documented.keys());
    for (const QString& name : documented.keys())
        QCOMPARE(live.value(name), documented.value(name));
}

QTEST_GUILESS_MAIN(TestDdeProtocol)
#include "tst_dde_protocol.moc"
