// The client_Velmo program itself: without a display, and its window as X11 sees it.

#include "platform/x11/find_window.h"
#include "platform/x11/xcb_handles.h"
#include "private_session.h"
#include "silent_display.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cstdint>
#include <cstring>

namespace {

// Starts the client as a separate process and judges it from outside. The refusal tests give it a
// chosen environment, expect it to end by itself and compare its exit code and error text. The
// window test brings up a private display with a window manager, starts the client there, and
// reads over its own X connection what the client and the window manager wrote on the window.
// Steps that depend on another process are polled or waited for up to kWaitMs, since properties
// and frames arrive some time after the window does.
constexpr int kWaitMs = 15000;
const char kCaption[] = "DDE Velmo client DDE demonstration";

// Motif hints: flags, functions, decorations.
constexpr std::uint32_t kMwmFunctionMaximise = 1U << 4;
constexpr std::uint32_t kMwmFunctionMinimise = 1U << 3;
constexpr std::uint32_t kMwmDecorationMaximise = 1U << 6;
constexpr std::uint32_t kMwmDecorationMinimise = 1U << 5;

// WM_NORMAL_HINTS: flags, then x, y, width, height, min width, min height, max width, max height.
constexpr std::uint32_t kMinSizeFlag = 1U << 4;
constexpr std::uint32_t kMaxSizeFlag = 1U << 5;

// Works on a snapshot of this process's environment taken at the call, so a DISPLAY set later is
// not in it. Names that are not set do no harm.
QProcessEnvironment EnvironmentWithout(const QStringList& names)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : names)
        environment.remove(name);
    return environment;
}

// A display that no X server here holds: every X server makes its lock file.
QString FreeDisplay()
{
    // Counts down from 64999 to 1001. Both the lock file and the socket must be missing before a
    // number counts as free.
    for (int number = 64999; number > 1000; --number) {
        if (!QFileInfo::exists(QString("/tmp/.X%1-lock").arg(number))
            && !QFileInfo::exists(QString("/tmp/.X11-unix/X%1").arg(number)))
            return ":" + QString::number(number);
    }
    // Every number was taken; the caller checks for the empty string.
    return {};
}

// The test's own connection to the server that DISPLAY names. Each query sends one request and
// blocks for its reply; a failed request gives a null reply, which becomes an empty result.
class Display {
public:
    // xcb_connect returns a connection object even when it fails, so isConnected must be asked
    // before any query.
    Display() : m_connection(xcb_connect(nullptr, nullptr)) { }
    bool isConnected() const { return xcb_connection_has_error(m_connection.get()) == 0; }

    xcb_atom_t atom(const char* name)
    {
        // The 0 asks the server to create a name it does not know, so an unknown name yields a
        // fresh atom, not XCB_ATOM_NONE.
        XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection.get(),
            xcb_intern_atom(m_connection.get(), 0, std::uint16_t(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray property(xcb_window_t window, const char* name)
    {
        // The length 1024 counts 4-byte units, so at most 4096 bytes come back and a longer
        // property is cut. A property that is not set gives a reply of length zero, so callers
        // cannot tell it from a failed request.
        XcbReply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(m_connection.get(),
                                   xcb_get_property(m_connection.get(), 0, window, atom(name),
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                   nullptr));
        if (!reply)
            return {};
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    std::vector<std::uint32_t> words(xcb_window_t window, const char* name)
    {
        const QByteArray bytes = property(window, name);
        // Meant for properties of 32-bit items. Bytes that do not fill a word are dropped: 10
        // bytes give 2 words.
        std::vector<std::uint32_t> values(std::size_t(bytes.size()) / 4);
        std::memcpy(values.data(), bytes.constData(), values.size() * 4);
        return values;
    }

    // The window's rectangle on the root.
    QRect rootGeometry(xcb_window_t window)
    {
        xcb_connection_t* c = m_connection.get();
        XcbReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
        if (!geometry)
            return {};
        // The geometry reply places a window relative to its parent, which is the frame once a
        // window manager has reparented it. Translating the window's own 0,0 gives its place on
        // the root instead.
        XcbReply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr));
        if (!origin)
            return {};
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }

    // The window's rectangle on the root with the frame that the window manager drew round
    // it; empty until the window manager has told its frame.
    QRect frameGeometry(xcb_window_t window)
    {
        const std::vector<std::uint32_t> extents = words(window, "_NET_FRAME_EXTENTS");
        if (extents.size() != 4)
            return {};
        // The property lists left, right, top, bottom, while QMargins takes left, top, right,
        // bottom, hence the order 0, 2, 1, 3. Extents 1, 1, 20, 5 turn a 258x129 window at 100,100
        // into a 260x154 frame at 99,80.
        return rootGeometry(window).marginsAdded(
            QMargins(int(extents[0]), int(extents[2]), int(extents[1]), int(extents[3])));
    }

    QSize screenSize() const
    {
        const xcb_screen_t* screen =
            xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data;
        return QSize(screen->width_in_pixels, screen->height_in_pixels);
    }

private:
    XcbConnection m_connection;
};

// Empty when `frame` sits in the middle of the screen, else what is off. The space left on
// one side may pass that on the other by `slack` pixels: one for an odd difference of sizes,
// more where Qt scales, as it places a window on its own, coarser grid.
QString OffCentre(const QRect& frame, const QSize& screen, int slack)
{
    // QRect::right() is the last column inside the frame, hence the extra 1. On a screen 1024
    // wide, a frame 261 wide at 381 ends at 641 and leaves 382 on the right, so the result is -1,
    // which a slack of 1 accepts.
    const int horizontal = frame.left() - (screen.width() - frame.right() - 1);
    const int vertical = frame.top() - (screen.height() - frame.bottom() - 1);
    if (std::abs(horizontal) <= slack && std::abs(vertical) <= slack)
        return {};
    return QString("the frame %1,%2 %3x%4 leaves %5 px more on the left, %6 px more on top")
        .arg(frame.x())
        .arg(frame.y())
        .arg(frame.width())
        .arg(frame.height())
        .arg(horizontal)
        .arg(vertical);
}

// Asks first and kills after 5 seconds; the second wait lets QProcess see the end before the
// object goes.
void Stop(QProcess& program)
{
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished(5000);
    }
}

}  // namespace

class TestClientVelmoProgram : public QObject {
    Q_OBJECT
private slots:
    void refusesWithoutADisplay_data();
    void refusesWithoutADisplay();
    void refusesADisplayThatNeverAnswers();
    void windowAsTheWindowManagerSeesIt_data();
    void windowAsTheWindowManagerSeesIt();
};

void TestClientVelmoProgram::refusesWithoutADisplay_data()
{
    QTest::addColumn<QString>("display");  // empty: DISPLAY unset
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("DISPLAY unset") << QString() << QStringList();
    const QString freeDisplay = FreeDisplay();
    QVERIFY(!freeDisplay.isEmpty());
    QTest::newRow("DISPLAY names no server") << freeDisplay << QStringList();
    // If the client obeyed this option it would run without a display, and the test would fail on
    // its wait.
    QTest::newRow("Qt's -platform option is not read")
        << QString() << QStringList{"-platform", "offscreen"};
}

void TestClientVelmoProgram::refusesWithoutADisplay()
{
    QFETCH(QString, display);
    QFETCH(QStringList, arguments);

    // The two other variables could steer Qt to a platform that needs no X server. DISPLAY comes
    // back only for a row that names one.
    QProcessEnvironment environment =
        EnvironmentWithout({"DISPLAY", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"});
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(CLIENT_VELMO_PATH, arguments);
    QVERIFY(program.waitForStarted(kWaitMs));
    if (!program.waitForFinished(kWaitMs)) {
        Stop(program);
        QFAIL("client_Velmo kept running without a display");
    }
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    // The whole of standard error must match, so an extra warning fails the test too.
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()),
             QString("client_Velmo: cannot open the display; set DISPLAY to a running X server\n"));
}

// The client gives up on its own: the wait here only ends a client that would hang.
void TestClientVelmoProgram::refusesADisplayThatNeverAnswers()
{
    const SilentDisplay silent;
    // Without a listener the connection would be refused at once, which is a different case from a
    // server that stays silent.
    QVERIFY(silent.isListening());
    QProcessEnvironment environment = EnvironmentWithout({"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"});
    environment.insert("DISPLAY", QString::fromStdString(silent.name()));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(CLIENT_VELMO_PATH, QStringList());
    QVERIFY(program.waitForStarted(kWaitMs));
    if (!program.waitForFinished(kWaitMs)) {
        Stop(program);
        QFAIL("client_Velmo kept waiting for a display that never answers");
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()),
             QString("client_Velmo: the display does not answer; set DISPLAY to a running X "
                     "server\n"));
}

void TestClientVelmoProgram::windowAsTheWindowManagerSeesIt_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("slack");  // of the centring, in pixels: a pixel of Qt's each way

    QTest::newRow("96 dpi: the stored size") << 96 << QSize(258, 129) << 1;
    // 144 / 96 is 1.5: 258 becomes 387, and 129 becomes 193.5, expected as 194.
    QTest::newRow("144 dpi: half as large again") << 144 << QSize(387, 194) << 4;
}

void TestClientVelmoProgram::windowAsTheWindowManagerSeesIt()
{
    QFETCH(int, dpi);
    QFETCH(QSize, size);
    QFETCH(int, slack);

    // Declared first, so it is destroyed after the client and the connection that use it. The
    // environment snapshot and the connection below must also come after it.
    PrivateDisplay privateDisplay(PrivateDisplay::WindowManager::Openbox, dpi);
    QVERIFY(privateDisplay.isRunning());
    if (dpi != 96)
        QVERIFY(SetXftDpi(dpi));

    QProcess program;
    program.setProcessEnvironment(EnvironmentWithout({"QT_QPA_PLATFORM", "WAYLAND_DISPLAY"}));
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(CLIENT_VELMO_PATH, QStringList());
    QVERIFY(program.waitForStarted(kWaitMs));
    Display x;
    QVERIFY(x.isConnected());
    xcb_window_t window = 0;
    // The window manager writes both properties once it manages the window. Checking earlier could
    // read a window that exists but is not yet set up.
    QVERIFY(QTest::qWaitFor(
        [&] {
            window = xcb_window_t(FindWindowA(nullptr, kCaption));
            return window != 0 && !x.property(window, "WM_STATE").isEmpty()
                   && !x.property(window, "_NET_WM_ALLOWED_ACTIONS").isEmpty();
        },
        kWaitMs));

    QCOMPARE(x.property(window, "_NET_WM_NAME"), QByteArray(kCaption));
    // Two strings, each with its closing null: 13 + 13 = 26 bytes. Without the length the array
    // would stop at the first null.
    QCOMPARE(x.property(window, "WM_CLASS"), QByteArray("client_Velmo\0client_velmo\0", 26));
    QCOMPARE(x.property(window, "_NET_WM_ICON_NAME"), QByteArray("client_velmo"));
    QVERIFY(!x.property(window, "_NET_WM_ICON").isEmpty());

    const std::vector<std::uint32_t> sizeHints = x.words(window, "WM_NORMAL_HINTS");
    // The maximum height is word 8, so nine words are needed. Equal minimum and maximum sizes keep
    // the window from being resized.
    QVERIFY(sizeHints.size() >= 9);
    QVERIFY(sizeHints[0] & kMinSizeFlag);
    QVERIFY(sizeHints[0] & kMaxSizeFlag);
    QCOMPARE(QSize(int(sizeHints[5]), int(sizeHints[6])), size);
    QCOMPARE(QSize(int(sizeHints[7]), int(sizeHints[8])), size);

    const std::vector<std::uint32_t> motif = x.words(window, "_MOTIF_WM_HINTS");
    QVERIFY(motif.size() >= 3);
    QVERIFY(!(motif[1] & kMwmFunctionMaximise));
    QVERIFY(motif[1] & kMwmFunctionMinimise);
    QVERIFY(!(motif[2] & kMwmDecorationMaximise));
    QVERIFY(motif[2] & kMwmDecorationMinimise);

    const std::vector<std::uint32_t> actions = x.words(window, "_NET_WM_ALLOWED_ACTIONS");
    const auto allows = [&](const char* action) {
        // The server gives one atom per name to all its clients, so atoms asked for here can be
        // compared with those the window manager stored.
        return std::find(actions.begin(), actions.end(), x.atom(action)) != actions.end();
    };
    QVERIFY(allows("_NET_WM_ACTION_MINIMIZE"));
    QVERIFY(allows("_NET_WM_ACTION_CLOSE"));
    QVERIFY(!allows("_NET_WM_ACTION_MAXIMIZE_HORZ"));
    QVERIFY(!allows("_NET_WM_ACTION_MAXIMIZE_VERT"));
    QVERIFY(!allows("_NET_WM_ACTION_RESIZE"));

    const QRect geometry = x.rootGeometry(window);
    QCOMPARE(geometry.size(), size);
    // Centred by the whole frame, whose title bar makes it taller than the client area.
    QRect frame;
    // The assignment keeps the last reading for the checks below.
    QVERIFY(QTest::qWaitFor([&] { return !(frame = x.frameGeometry(window)).isEmpty(); }, kWaitMs));
    // Shows that the frame really adds height; otherwise centring by the client area would pass as
    // well.
    QVERIFY(frame.height() > geometry.height());
    const QString off = OffCentre(frame, x.screenSize(), slack);
    QVERIFY2(off.isEmpty(), qPrintable(off));

    // So is the error box: a transmit with the field empty shows one.
    QProcess keys;
    // The --sync makes xdotool wait until the window is active, so the keys reach it and not
    // another window.
    keys.start("xdotool",
               {"windowactivate", "--sync", QString::number(window), "key", "Tab", "space"});
    QVERIFY(keys.waitForFinished(kWaitMs) && keys.exitCode() == 0);
    xcb_window_t box = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The frame is part of this wait because it is measured straight afterwards.
            box = xcb_window_t(FindWindowA(nullptr, "Erreur"));
            return box != 0 && !x.property(box, "WM_STATE").isEmpty()
                   && !x.frameGeometry(box).isEmpty();
        },
        kWaitMs));
    const QString boxOff = OffCentre(x.frameGeometry(box), x.screenSize(), slack);
    QVERIFY2(boxOff.isEmpty(), qPrintable("the box: " + boxOff));

    // A failed check returns before this line; the destructor of program then ends the client,
    // still ahead of the private display.
    Stop(program);
}

QTEST_MAIN(TestClientVelmoProgram)
#include "tst_client_velmo_program.moc"
