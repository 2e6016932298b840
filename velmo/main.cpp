// Velmo, the stand-in map server: window "Velmo", DDE service "Velmo".
// Exit codes: 0 after the window was closed or SIGTERM or SIGINT; 2 no X display; 3 no session bus;
// 4 another Velmo holds the service; 5 the DDE service could not be set up;
// 6 the log file cannot be opened; 64 an unknown argument (sysexits' EX_USAGE).

#include "velmo/command_line.h"
#include "velmo/console_report.h"
#include "velmo/csv_log.h"
#include "velmo/dde_server.h"
#include "velmo/map_view.h"
#include "velmo/received_request.h"
#include "velmo/server_window.h"
#include "velmo/shore_atlas.h"
#include "velmo/startup.h"
#include "platform/process/exit_on_signals.h"
#include "platform/process/win_exec.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

enum ExitCode {
    kExitNoDisplay = 2,
    kExitNoSessionBus = 3,
    kExitAlreadyRunning = 4,
    kExitDdeFailure = 5,
    kExitNoLog = 6,
    kExitUsage = 64,
};

std::string busProblem()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        return "cannot reach the D-Bus session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    return std::string("cannot reach the D-Bus session bus at ") + address;
}

std::string hex(UINT value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Returns 0 when the service runs, else the exit code, having said why.
int startService(DdeServer& server)
{
    switch (server.start()) {
    case DdeServer::StartResult::Started:
        return 0;
    case DdeServer::StartResult::NoSessionBus:
        PrintDiagnostic(busProblem());
        return kExitNoSessionBus;
    case DdeServer::StartResult::AlreadyRunning:
        PrintDiagnostic("another Velmo server is already running on this session bus");
        return kExitAlreadyRunning;
    case DdeServer::StartResult::Failed:
        break;
    }
    PrintDiagnostic("cannot register the DDE service \"Velmo\" (DDE error " + hex(server.lastError()) + ")");
    return kExitDdeFailure;
}

// Help and version go to standard output and need neither display nor bus.
std::optional<int> answerCommandLine(const CommandLine& line)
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

}  // namespace

int main(int argc, char** argv)
{
    const CommandLine line = ReadCommandLine(argc, argv);
    if (const auto answered = answerCommandLine(line))
        return *answered;
    std::optional<CsvLogFile> log;
    if (!line.logPath.empty()) {
        std::string problem;
        log = CsvLogFile::open(line.logPath, problem);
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

    DdeServer server;
    if (const int failure = startService(server))
        return failure;

    // The crude shorelines are read at once, so that what is missing is said at the start.
    ShoreAtlas shorelines(ShorelineFolder(), [](const std::string& problem) { PrintDiagnostic(problem); });
    shorelines.at(ShoreResolution::Crude);
    ServerWindow window;
    window.map()->setShoreAtlas(&shorelines);
    QObject::connect(&server, &DdeServer::received, &window, [&window, &log](const ReceivedRequest& request) {
        PrintRequest(request);
        std::string problem;
        if (log && !log->append(request, problem)) {
            // Said once; the requests are still answered, printed and shown.
            PrintDiagnostic(problem + "; logging stopped");
            log.reset();
        }
        window.showRequest(request);
    });
    QObject::connect(&server, &DdeServer::conversationCountChanged, &window, &ServerWindow::setConversationCount);
    QObject::connect(&window, &ServerWindow::endAllConversationsRequested, &server, &DdeServer::disconnectAll);
    // Each client hears the end from Velmo, while its bus connection is still open: the
    // server outlives the loop and flushes the disconnects when it goes.
    const ExitOnSignals exitOnSignals([&server](int) {
        server.disconnectAll();
        QCoreApplication::exit(0);
    });

    if (ShowHintAsksMinimised(std::getenv(kShowHintVariable))) {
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
    return application.exec();
}
