// Velmo, the stand-in map server: window "Velmo", DDE service "Velmo".
// Exit codes: 0 after the window was closed or SIGTERM or SIGINT, or once a running Velmo was
// asked to show its window; 1 another server program holds the DDE service, or the running
// Velmo did not answer; 2 no X display; 3 no session bus; 5 the DDE service could not be set up;
// 6 the log file cannot be opened; 7 rows of the log were not written (each time said);
// 64 an unknown argument (sysexits' EX_USAGE).

#include "platform/process/exit_on_signals.h"
#include "platform/process/win_exec.h"
#include "velmo/app/command_line.h"
#include "velmo/app/server_window.h"
#include "velmo/app/startup.h"
#include "velmo/map/map_view.h"
#include "velmo/map/shore_atlas.h"
#include "velmo/requests/console_report.h"
#include "velmo/requests/csv_log.h"
#include "velmo/requests/log_output.h"
#include "velmo/requests/received_request.h"
#include "velmo/service/application_name.h"
#include "velmo/service/velmo_server.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Set (to anything), Velmo says at its end how many times its map was repainted.
constexpr char kRepaintCountVariable[] = "VELMO_REPAINT_COUNT";

// The exit codes, on which a script can branch.
constexpr int kExitServiceTaken = 1;
constexpr int kExitNoDisplay = 2;
constexpr int kExitNoSessionBus = 3;
constexpr int kExitDdeFailure = 5;
constexpr int kExitNoLog = 6;
constexpr int kExitLogIncomplete = 7;
constexpr int kExitUsage = 64;

std::string BusProblem()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return "cannot reach the D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    return std::string("cannot reach the D-Bus session bus at ") + address;
}

std::string Hex(UINT value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Returns 0 when the service runs, else the exit code, having said why.
int StartService(DdeServer& server)
{
    switch (server.start()) {
    case DdeServer::StartResult::Started:
        return 0;
    case DdeServer::StartResult::NoSessionBus:
        PrintDiagnostic(BusProblem());
        return kExitNoSessionBus;
    case DdeServer::StartResult::AlreadyRunning:
        PrintDiagnostic(
            "another server program holds the DDE service \"Velmo\" on this session bus");
        return kExitServiceTaken;
    case DdeServer::StartResult::Failed:
        break;
    }
    PrintDiagnostic("cannot register the DDE service \"Velmo\" (DDE error "
                    + Hex(server.lastError()) + ")");
    return kExitDdeFailure;
}

// A second Velmo shows the first one's window instead of its own, unless its starter
// asked for a window that takes no focus. Returns the exit code.
int HandOverToRunningVelmo(bool activate)
{
    if (!activate) {
        PrintDiagnostic(
            "another Velmo is already running on this session bus; its window is left as it is");
        return 0;
    }
    QString problem;
    if (!ApplicationName::activateRunning(problem)) {
        PrintDiagnostic("another Velmo is already running on this session bus but did not answer: "
                        + problem.toStdString());
        return kExitServiceTaken;
    }
    PrintDiagnostic(
        "another Velmo is already running on this session bus; asked it to show its window");
    return 0;
}

// Help and version go to standard output and need neither display nor bus.
std::optional<int> AnswerCommandLine(const CommandLine& line)
{
    switch (line.action) {
    case CommandLine::Action::Run:
        return std::nullopt;
    case CommandLine::Action::Help:
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Refuse:
        break;
    }
    PrintDiagnostic(line.problem + "; see Velmo --help");
    return kExitUsage;
}

std::string RowCount(std::size_t rows)
{
    return std::to_string(rows) + (rows == 1 ? " row" : " rows");
}

}  // namespace

int main(int argc, char** argv)
{
    // glibc reads /etc/localtime again at every local time it converts while TZ is unset:
    // two file lookups per request. Named, it is read once; a change of the machine's time
    // zone then shows at Velmo's next start.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 1);
    const CommandLine line = ReadCommandLine(argc, argv);
    if (const auto answered = AnswerCommandLine(line))
        return *answered;
    // A log's reader that has gone is a failed write, said as such, not the end of Velmo.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<LogOutput> log;
    if (!line.logPath.empty()) {
        std::string problem;
        log = LogOutput::open(line.logPath, CsvHeader(), problem);
        if (!log) {
            PrintDiagnostic(problem);
            return kExitNoLog;
        }
    }
    ChooseX11PlatformUnlessSet();
    if (const auto problem = DisplayProblem()) {
        PrintDiagnostic(*problem);
        return kExitNoDisplay;
    }
    // Qt gets the program's name alone: no command-line option changes Velmo.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication application(qtArgc, qtArgv);

    const bool minimised = ShowHintAsksMinimised(std::getenv(kShowHintVariable));
    // Claimed before the DDE service: of two Velmos started at once, the one that loses
    // here hands over, and the DDE service is free for the winner.
    ApplicationName applicationName;
    switch (applicationName.claim()) {
    case ApplicationName::Claim::Claimed:
        break;
    case ApplicationName::Claim::Taken:
        return HandOverToRunningVelmo(!minimised);
    case ApplicationName::Claim::NoSessionBus:
        PrintDiagnostic(BusProblem());
        return kExitNoSessionBus;
    }
    DdeServer server;
    if (const int failure = StartService(server))
        return failure;

    // The crude shorelines are read at once, so that what is missing is said at the start.
    ShoreAtlas shorelines(ShorelineFolder(),
                          [](const std::string& problem) { PrintDiagnostic(problem); });
    shorelines.at(ShoreResolution::Crude);
    ServerWindow window;
    window.map()->setShoreAtlas(&shorelines);
    // Every row that the log did not take is said, in the window and on standard error, each
    // time, and makes the exit status.
    std::size_t unlogged = 0;
    const auto tellLoss = [&window, &unlogged](const LogOutput::Loss& loss) {
        unlogged += loss.rows;
        PrintDiagnostic(RowCount(loss.rows) + " not logged: " + loss.problem);
        window.showLogLoss(int(loss.rows), QString::fromStdString(loss.problem));
    };
    if (log)
        log->onLaterLoss(tellLoss);
    QObject::connect(&server, &DdeServer::received, &window,
                     [&window, &log, &tellLoss](const std::vector<ReceivedRequest>& requests) {
                         // The rows first: whoever has read a request's line finds its row in a
                         // file.
                         LogOutput::Loss loss;
                         if (log) {
                             std::vector<std::string> rows;
                             rows.reserve(requests.size());
                             for (const ReceivedRequest& request : requests)
                                 rows.push_back(CsvRow(request));
                             loss = log->write(std::move(rows));
                         }
                         PrintRequests(requests);
                         window.showRequests(requests);
                         if (loss.rows > 0)
                             tellLoss(loss);
                     });
    QObject::connect(&server, &DdeServer::conversationCountChanged, &window,
                     &ServerWindow::setConversationCount);
    QObject::connect(&window, &ServerWindow::endAllConversationsRequested, &server,
                     &DdeServer::disconnectAll);
    // Each client hears the end from Velmo, while its bus connection is still open: the
    // server outlives the loop and flushes the disconnects when it goes.
    const ExitOnSignals exitOnSignals([&server](int) {
        server.disconnectAll();
        QCoreApplication::exit(0);
    });

    QObject::connect(&applicationName, &ApplicationName::activateRequested, &window, [&window] {
        PrintDiagnostic("asked over the bus to show the window");
        if (window.isMinimized())
            window.showNormal();
        window.raise();
        window.activateWindow();
    });
    // $XDG_CONFIG_HOME/velmo/Velmo.conf; written when the loop ends, by the window closed
    // or by a signal.
    QSettings settings(QStringLiteral("velmo"), QStringLiteral("Velmo"));
    window.restoreSettings(settings);
    if (minimised) {
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.showMinimized();
    } else {
        window.show();
    }
    // Ready once the X server holds the window, so that a client's search finds it.
    QTimer::singleShot(0, &window, [] {
        QGuiApplication::sync();
        AnnounceReady();
    });
    const int status = application.exec();
    // What came in the loop's last turn is written too.
    server.reportReceived();
    window.saveSettings(settings);
    if (log) {
        // Said, not waited for: a reader that has stopped reading must not hold Velmo.
        if (const std::size_t unwritten = log->finish(); unwritten > 0) {
            PrintDiagnostic(RowCount(unwritten) + " could not be written to the log");
            unlogged += unwritten;
        }
    }
    // For bench/velmo_intake_bench: a flood of requests is drawn once per display frame.
    if (qEnvironmentVariableIsSet(kRepaintCountVariable))
        PrintDiagnostic("the map was repainted " + std::to_string(window.map()->repaintCount())
                        + " times");
    return status == 0 && unlogged > 0 ? kExitLogIncomplete : status;
}
