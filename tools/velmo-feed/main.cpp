// velmo-feed: positions into Velmo, one position frame each, or target records.

#include "frame/position_frame.h"
#include "platform/process/unique_fd.h"
#include "tools/common/bus_choice.h"
#include "tools/common/client_session.h"
#include "tools/common/command_line.h"
#include "tools/common/exit_codes.h"
#include "tools/common/output.h"
#include "tools/common/wire_text.h"
#include "tools/velmo-feed/csv_feed.h"
#include "tools/velmo-feed/gpsd_feed.h"

#include <fcntl.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A raw string, so the quotes, backslashes and line breaks of the text come out as they stand
// here; a closing parenthesis directly followed by a double quote would end it early. The defaults
// and limits it names, such as 64 and 1 to 10000 for --async or the service and topic names, are
// written again in main(): change both together. Only the half second of the own fix is checked by
// the compiler.
constexpr std::string_view kHelpHead = R"(Usage: velmo-feed --csv FILE [OPTIONS]
  or:  velmo-feed --gpsd [HOST[:PORT]] [OPTIONS]

Send positions to Velmo over DDE, one position frame each, built as client_Velmo builds
it: code 0, latitude, longitude, label, category, tag and checksum.

Sources:
  --csv FILE     Read positions from FILE ("-" for standard input). Its first line is
                 a header naming the columns: lat, lon, label, category and tag, and
                 optionally time (seconds, or an ISO 8601 date and time) and verdict;
                 other columns are ignored. Fields may be quoted ("a,b"; "" for a
                 quote). With a verdict column only rows whose verdict is acknowledged
                 are sent, so that a Velmo log replays as it is. One frame a row;
                 with an id column, a row whose id is not empty is a target record
                 instead (a poke of item Targets, one a row): id, lat, lon and those
                 of the columns name, category, cog, sog, heading, type and own that
                 are not empty (label, category and tag are then needed only by the
                 rows without an id). A Velmo log's row whose label is empty and
                 whose command holds an id= field is a record: the command is sent
                 as it was logged.
                 In a file whose header is exactly a Velmo log's, the texts are read
                 back as Velmo wrote them: \n, \r, \\ and \xHH become the bytes they
                 stand for, and the ' that Velmo puts before a text beginning with =,
                 +, -, @, a tab, a carriage return or ' is taken off, so that a replay
                 sends the bytes that were logged; other files are read as they are.
                 A UTF-8 byte-order mark before the header is skipped. SIGINT or
                 SIGTERM ends it as the end of the file does: the frames in flight
                 are answered, the summary is said (a second signal ends it at once).
  --gpsd [HOST[:PORT]]
                 Send live positions from gpsd at HOST:PORT (default localhost:2947;
                 an IPv6 address in brackets) until SIGINT or SIGTERM: the receiver's
                 own fix (at least 2D), and the AIS vessels that gpsd decodes
                 (position reports of types 1, 2, 3, 18 and 19; a report without a
                 position is skipped). The feed requests item TargetFormat once per
                 conversation; a Velmo that names it gets target records (item
                 Targets, docs/target-records.md), as many as wait in one poke of at
                 most 64 KiB: a vessel as id=mmsi:NNN with its name once a report of
                 type 5, 19 or 24 gave it, cog, sog and heading when known (AIS's
                 360, 102.3 and 511: none), and its AIS ship type with a category in
                 words (30 fishing, 31-32 towing, 36 sailing, 37 pleasure, 40-49 high
                 speed, 50 pilot, 51 search and rescue, 52 tug, 60-69 passenger,
                 70-79 cargo, 80-89 tanker, others other); the own fix as id=LABEL
                 (see --label) with own=1, its track and speed. gpsd reports a fix
                 once for each sentence of the receiver's cycle that adds to it, the
                 first often without track and speed: the reports of one fix (the
                 same time, or the same position where gpsd gives no time) go as one
                 record, once it has track and speed, when the next fix begins, or
                 0.5 s after its first report, whichever comes first; that is the
                 most a record waits. Another Velmo gets
                 position frames: the own fix with tag GPS, each vessel with tag AIS,
                 under its name once known (blanks become _, at most 20 characters),
                 before that under its MMSI. A record or frame equal to the last one
                 sent for its target is not sent again. When Velmo is slower
                 than gpsd, only the latest position of each label waits, for at
                 most 100000 labels: past that the longest waiting is dropped, said
                 once and counted. A line from gpsd longer than 20480 bytes (libgps
                 cannot pass over it; gpsd's own are at most 4096) is said, and the
                 feed connects again at once, counting the lines lost behind it.
                 When gpsd or Velmo goes away, or is not there at the start, the
                 feed says so on standard error, waits for it and goes on. Only what
                 gpsd's
                 protocol defines is sent: an MMSI of 30 bits, an AIS position in
                 whole 1/10000 minutes (degrees with "scaled":true; 91 and 181
                 degrees: no position), a fix's lat and lon as numbers on the earth;
                 any other report is told on standard error and counted in the
                 summary said at the end.

Options (a value as the next word or after "="):
  --speed X      With --csv and a time column: the recorded gaps divided by X
                 (default 1: real time). Without a time column, or with --speed 0:
                 as fast as the server answers. A wait is exact up to 365 days; a
                 longer one is cut to 365 days, and said on standard error.
  --async N      Keep up to N frames in flight (default 64; 1 to 10000).
  --timeout SECONDS
                 Wait at most SECONDS for each answer (default 5; above 0, at most
                 86400: a day): the bus's to the first call, the connect, each frame's.
  --label TEXT   With --gpsd: the label of the receiver's own fix (default GPS).
  --category C   With --gpsd: the category of the receiver's own fix (default _).
  --ais-category C
                 With --gpsd: the category of the AIS vessels' frames (default _).
  --frames       With --gpsd: position frames also to a Velmo that takes records.
  --service NAME The DDE service (default Velmo).
  --topic NAME   The DDE topic (default DDEServer_VELMO).
)";
// The help says how long the own fix's record may wait.
static_assert(kOwnFixHold == std::chrono::milliseconds(500));
// kBusOptionsHelp goes between the two.
constexpr std::string_view kHelpTail = R"(  -h, --help     Print this help and exit.
  --version      Print the version and exit.

A row or report that is malformed, holds a character without a Windows-1252 byte, or
that the frame builder refuses, or a line of more than 64 KiB (refused as it is read),
is reported on standard error with its line number or its source and the reason; the
rest go on. Texts are read as UTF-8 and sent as
Windows-1252. A category is one of A B E G T M S C H L _.

Exit status:
  0   every row was sent and acknowledged (up to SIGINT or SIGTERM, if one came);
      with --gpsd: ended by SIGINT or SIGTERM
  1   otherwise, also when the server leaves in the middle (the message names the
      last row sent)
  3   no conversation could be opened at the start of a file
  4   no answer within the timeout: from the bus, the connect, or a frame (the
      message names its row; the rest is not sent)
  5   no session bus (nor the bus of --address or --host), or what is there
      is no bus (it hung up, or answered what no bus answers)
  64  usage error, a file without a usable header, or input that could not be
      read (the error named; the line it cut is not sent)
Every non-zero exit says why in one line on standard error.
)";

// The first flag marks an option that takes a value, the second one whose value may be left out,
// as in --gpsd alone. The size of the array follows from the entries. A new option that belongs to
// one source also needs its check in main() or GpsdFeed(), or the other source accepts it without
// a word.
constexpr std::array kOptions = {
    OptionSpec{"help"},           OptionSpec{"version"},
    OptionSpec{"csv", true},      OptionSpec{"gpsd", true, true},
    OptionSpec{"speed", true},    OptionSpec{"async", true},
    OptionSpec{"timeout", true},  OptionSpec{"label", true},
    OptionSpec{"category", true}, OptionSpec{"ais-category", true},
    OptionSpec{"service", true},  OptionSpec{"topic", true},
    OptionSpec{"address", true},  OptionSpec{"host", true},
    OptionSpec{"frames"},
};

// Gives back the exit status, so that a caller can report and leave in one return statement.
// GpsdLabelsOf() uses it for the message alone and tells its caller of the failure by nullopt.
int Usage(const std::string& message)
{
    PrintError(message + " (see velmo-feed --help)");
    return exit_code::kUsage;
}

// --label, --category and --ais-category as Windows-1252 that the frame builder takes, or a
// usage message.
std::optional<GpsdLabels> GpsdLabelsOf(const CommandLine& line)
{
    // The members' own initial values serve as the options' defaults: each is handed to
    // line.value() as the fallback.
    GpsdLabels labels;
    // Pointers to the members, so that the loop below reads the default from a field and writes
    // the converted text back to the same field.
    const std::pair<const char*, std::string*> texts[] = {{"label", &labels.label},
                                                          {"category", &labels.category},
                                                          {"ais-category", &labels.aisCategory}};
    for (const auto& [name, text] : texts) {
        std::string error;
        // A default takes the same path as a given text, so both are converted to Windows-1252
        // before the trial builds below.
        std::optional<std::string> wire = Utf8ToWire(line.value(name, *text), error);
        if (!wire) {
            Usage(std::string("--") + name + ": " + error);
            return std::nullopt;
        }
        *text = std::move(*wire);
    }
    // Trial builds: the frames are thrown away, and only whether the builder takes the texts
    // counts. The position 0, 0 and the label "L" merely complete a frame. Two builds are needed
    // because the receiver's category and the vessels' category go into different frames. Refusing
    // here ends the program at the start, instead of having every later frame refused.
    if (!BuildPositionFrame(0, 0, labels.label, labels.category, "GPS")
        || !BuildPositionFrame(0, 0, "L", labels.aisCategory, "AIS")) {
        // The builder gives no reason, only no frame, so one message names both rules.
        Usage("--label takes at most 20 characters, a category one of A B E G T M S C H L _");
        return std::nullopt;
    }
    return labels;
}

// Completes settings that main() has already filled with the service, topic, frames in flight,
// timeout and frame choice; the address and the labels are added here, and the feed runs only once
// both are valid.
int GpsdFeed(const CommandLine& line, GpsdFeedSettings& settings)
{
    // main() has parsed the number by now, so a malformed --speed gets the message about its
    // number first, and a well-formed one gets this.
    if (line.has("speed"))
        return Usage("--speed goes with --csv");
    const std::optional<GpsdAddress> address = ParseGpsdAddress(line.value("gpsd", ""));
    if (!address)
        return Usage("--gpsd takes HOST, HOST:PORT or [IPV6]:PORT, a port from 1 to 65535");
    settings.gpsd = *address;
    // GpsdLabelsOf() has already said what is wrong, so only the status is returned: another
    // Usage() would print a second line for one error.
    const std::optional<GpsdLabels> labels = GpsdLabelsOf(line);
    if (!labels)
        return exit_code::kUsage;
    settings.labels = *labels;
    return RunGpsdFeed(settings);
}

}  // namespace

// Checks the whole command line before it opens a file or a conversation, so that a usage error
// has no effect outside the program. The --gpsd branch leaves through GpsdFeed(); what follows it
// is for --csv alone.
int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    const std::optional<CommandLine> line = ParseCommandLine(arguments, kOptions, error);
    if (!line)
        return Usage(error);
    // Answered before the checks below, so that --help works without a source. The value it holds
    // is the exit status.
    if (const auto answered = AnswerHelpOrVersion(*line, "velmo-feed", kHelpHead, kHelpTail))
        return *answered;
    if (!line->words.empty())
        return Usage("unexpected argument " + line->words.front());
    // The bus has to be settled before either feed opens its conversation.
    if (!ChooseBus(*line, error))
        return Usage(error);
    // Equal means neither or both: false == false when no source is given, true == true when two
    // are. Past this line exactly one of them is present.
    if (line->has("csv") == line->has("gpsd"))
        return Usage("give one source: --csv FILE or --gpsd [HOST[:PORT]]");
    if (line->has("csv")) {
        // An option that would have no effect is refused rather than ignored. The opposite case,
        // --speed with --gpsd, is refused in GpsdFeed().
        for (const char* gpsdOnly : {"label", "category", "ais-category", "frames"}) {
            if (line->has(gpsdOnly))
                return Usage(std::string("--") + gpsdOnly + " goes with --gpsd");
        }
    }
    // Also holds the values common to both sources until the --gpsd branch copies them into
    // settings of its own.
    CsvFeedSettings settings;
    // The recorded gaps are divided by this: at 2 a gap of 10 s is waited as 5 s, at 0.5 as 20 s.
    // 0 is allowed and means no waiting; it is never used as a divisor, since RowPacing tests for
    // it first.
    const std::optional<double> speed = ParseNonNegative(line->value("speed", "1"));
    if (!speed)
        return Usage("--speed takes a number, 0 or more");
    settings.speed = *speed;
    // The lower bound is 1 because with no frame allowed in flight nothing could be sent.
    const std::optional<long> inFlight = ParseCount(line->value("async", "64"), 1, 10000);
    if (!inFlight)
        return Usage("--async takes a whole number from 1 to 10000");
    settings.inFlight = *inFlight;
    const std::optional<long> timeoutMs = TimeoutMsOf(*line);
    if (!timeoutMs)
        return Usage(kTimeoutUsage);
    settings.timeoutMs = *timeoutMs;
    // The names are converted like the texts of the frames; a character without a Windows-1252
    // byte ends here as a usage error, not as a server that cannot be found.
    const std::optional<std::string> service = Utf8ToWire(line->value("service", "Velmo"), error);
    if (!service)
        return Usage("--service: " + error);
    const std::optional<std::string> topic =
        Utf8ToWire(line->value("topic", "DDEServer_VELMO"), error);
    if (!topic)
        return Usage("--topic: " + error);

    // No session is opened here: the live feed gets the names and opens its conversation itself,
    // since it has to wait for a Velmo that is not there and connect again when one goes away.
    if (line->has("gpsd")) {
        GpsdFeedSettings live;
        live.service = *service;
        live.topic = *topic;
        live.inFlight = settings.inFlight;
        live.timeoutMs = settings.timeoutMs;
        live.framesOnly = line->has("frames");
        return GpsdFeed(*line, live);
    }

    const std::string path = line->value("csv", "-");
    // Owns the descriptor until main() returns, so it stays open for the whole of RunCsvFeed().
    // For "-" it holds -1, so that standard input is used without being owned.
    const UniqueFd file(path == "-" ? -1 : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // An invalid descriptor is an error only for a named file; for "-" it is the expected state.
    if (path != "-" && !file.isValid()) {
        PrintError(path + ": " + std::strerror(errno));
        return exit_code::kUsage;
    }
    // Borrowed, not owned: 0 is standard input, any other value belongs to file above.
    settings.fd = path == "-" ? 0 : file.get();

    // Opened after the file, so that a wrong path ends with the usage status before any server is
    // called.
    ClientSession session;
    // 0 means open; any other value is already the exit status that tells no conversation, no
    // answer and no bus apart, and is passed on unchanged.
    if (const int opened = session.open(*service, *topic, settings.timeoutMs, error); opened != 0) {
        PrintError(error);
        return opened;
    }
    return RunCsvFeed(session, settings);
}
