// velmo-feed: positions into Velmo, one position frame each.

#include "platform/process/unique_fd.h"
#include "tools/common/client_session.h"
#include "tools/common/command_line.h"
#include "tools/common/exit_codes.h"
#include "tools/common/output.h"
#include "tools/common/wire_text.h"
#include "tools/velmo-feed/csv_feed.h"

#include <fcntl.h>

#include <QCoreApplication>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::string_view kHelp = R"(Usage: velmo-feed --csv FILE [OPTIONS]

Send positions to Velmo over DDE, one position frame each, built as client_Velmo builds
it: code 0, latitude, longitude, label, category, tag and checksum.

Sources:
  --csv FILE     Read positions from FILE ("-" for standard input). Its first line is
                 a header naming the columns: lat, lon, label, category and tag, and
                 optionally time (seconds, or an ISO 8601 date and time) and verdict;
                 other columns are ignored. Fields may be quoted ("a,b"; "" for a
                 quote). With a verdict column only rows whose verdict is acknowledged
                 are sent, so that a Velmo log replays as it is. One frame a row.

Options (a value as the next word or after "="):
  --speed X      With a time column: the recorded gaps divided by X (default 1: real
                 time). Without a time column, or with --speed 0: as fast as the
                 server answers.
  --async N      Keep up to N frames in flight (default 64).
  --service NAME The DDE service (default Velmo).
  --topic NAME   The DDE topic (default DDEServer_VELMO).
  -h, --help     Print this help and exit.
  --version      Print the version and exit.

A row that is malformed, holds a character without a Windows-1252 byte, or that the
frame builder refuses is reported on standard error with its line number and reason;
the rest go on. Texts are read as UTF-8 and sent as Windows-1252.

Exit status:
  0   every row was sent and acknowledged
  1   otherwise, also when the server leaves in the middle (the message names the
      last row sent)
  3   no conversation could be opened at the start
  64  usage error, or a file without a usable header
Every non-zero exit says why in one line on standard error.
)";

constexpr std::array kOptions = {
    OptionSpec{"help"},         OptionSpec{"version"},          OptionSpec{"csv", true},
    OptionSpec{"speed", true},  OptionSpec{"async", true},      OptionSpec{"service", true},
    OptionSpec{"topic", true},
};

int usage(const std::string& message)
{
    PrintError(message + " (see velmo-feed --help)");
    return exit_code::kUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    const std::optional<CommandLine> line = ParseCommandLine(arguments, kOptions, error);
    if (!line)
        return usage(error);
    if (line->has("help")) {
        std::fwrite(kHelp.data(), 1, kHelp.size(), stdout);
        return 0;
    }
    if (line->has("version")) {
        std::puts("velmo-feed (Velmo) " VELMO_VERSION);
        return 0;
    }
    if (!line->words.empty())
        return usage("unexpected argument " + line->words.front());
    if (!line->has("csv"))
        return usage("no source given: --csv FILE");
    CsvFeedSettings settings;
    const std::optional<double> speed = ParseNonNegative(line->value("speed", "1"));
    if (!speed)
        return usage("--speed takes a number, 0 or more");
    settings.speed = *speed;
    const std::optional<long> inFlight = ParseCount(line->value("async", "64"), 1, 10000);
    if (!inFlight)
        return usage("--async takes a whole number from 1 to 10000");
    settings.inFlight = *inFlight;
    const std::optional<std::string> service = Utf8ToWire(line->value("service", "Velmo"), error);
    if (!service)
        return usage("--service: " + error);
    const std::optional<std::string> topic = Utf8ToWire(line->value("topic", "DDEServer_VELMO"), error);
    if (!topic)
        return usage("--topic: " + error);

    const std::string path = line->value("csv", "-");
    const UniqueFd file(path == "-" ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (path != "-" && !file.isValid()) {
        PrintError(path + ": " + std::strerror(errno));
        return exit_code::kUsage;
    }
    settings.fd = path == "-" ? 0 : file.get();

    // QtCore only: no display is needed, and Qt's own options are not read.
    int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);
    ClientSession session;
    if (const int opened = session.open(*service, *topic, error); opened != 0) {
        PrintError(error);
        return opened == exit_code::kNoBus ? exit_code::kNoConversation : opened;
    }
    return RunCsvFeed(session, settings);
}
