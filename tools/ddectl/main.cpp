// ddectl: DDE over the D-Bus session bus from the shell.

#include "tools/common/bus_choice.h"
#include "tools/common/client_session.h"
#include "tools/common/command_line.h"
#include "tools/common/exit_codes.h"
#include "tools/common/output.h"
#include "tools/common/wire_text.h"
#include "tools/ddectl/execute_run.h"
#include "tools/ddectl/list_run.h"
#include "tools/ddectl/monitor.h"
#include "tools/ddectl/transaction_run.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A raw string: backslashes stand as written, and a closing parenthesis directly followed by a
// double quote would end it early. The defaults it names, 5 seconds and 1 execute in flight, are
// written again where main and execute read the options, so they must be changed together.
constexpr std::string_view kHelpHead = R"(Usage: ddectl [OPTIONS] COMMAND [ARGUMENTS]

Talk DDE over the D-Bus session bus, as busctl talks D-Bus: open a conversation with a DDE
server, send it commands, and watch the DDE conversations of other programs.

Commands:
  list           Print each service and topic offered on the bus, one a line:
                 SERVICE, a tab, TOPIC, spelled as the server registered them (a
                 wildcard connect to every service). Nothing is offered: no line.
  execute SERVICE TOPIC COMMAND
                 Send COMMAND as one execute (its text and a terminating NUL, format
                 CF_TEXT) and print the answer: acknowledged, not processed or busy.
  execute SERVICE TOPIC -
                 Send each line of standard input as one execute, in order, on one
                 conversation (a carriage return before the line feed is dropped);
                 print one result a line (an answer, or failed), and a summary on
                 standard error: sent, acknowledged, not processed, busy, failed. A
                 line longer than a command can be (65535 bytes, the server's bound
                 less the NUL) is refused as it is read, and the next lines go on;
                 input that cannot be read (a directory, an I/O error) ends the run
                 with exit 64 and the error named, the line it cut not sent.
  request SERVICE TOPIC ITEM
                 Ask for ITEM's data as text (CF_TEXT) and print it: its bytes before
                 the first NUL, escaped as monitor escapes them.
  poke SERVICE TOPIC ITEM DATA
                 Send DATA (its text and a terminating NUL, CF_TEXT) to ITEM and
                 print the answer: acknowledged, not processed or busy.
  advise SERVICE TOPIC ITEM
                 Start a hot advise link on ITEM and print its text at each update,
                 one a line, until SIGINT or SIGTERM.
  advise --warm SERVICE TOPIC ITEM
                 Start a warm link instead, whose updates only say that ITEM changed:
                 after each, ask for ITEM's data (a request, as a DDE client does for
                 a warm link) and print its text, one a line. The lines read as a hot
                 link's do, for a script that watches the data; each holds the data
                 at the time of its request, which may already be a later update's;
                 a request that fails is told on standard error, and the link goes on.
                 Watch the notices themselves with monitor.
  monitor [SERVICE]
                 Print every DDE event on the bus as it happens, one a line: each
                 connect and wild connect and its answer (a wild connect's lists the
                 pairs offered), each execute, request, poke, advise start and advise
                 stop with its item, bytes and answer, each advise update with its
                 bytes (none for a warm link), each disconnect and who ended it; only
                 SERVICE's when given. It watches the bus as busctl monitor does,
                 until SIGINT or SIGTERM.

Options (before or after the command; a value as the next word or after "="):
  --timeout SECONDS
                 Wait at most SECONDS for each answer (default 5; above 0, at most
                 86400: a day): the bus's to its first call, each connect (list: each
                 server asked), each transaction.
  --async N      Keep up to N executes in flight with standard input (default 1; 1 to
                 10000), and at most 4 MiB of their bytes.
  --json         Print JSON: one object a line.
  --warm         With advise: a warm link (see advise).
)";
// kBusOptionsHelp goes between the two.
constexpr std::string_view kHelpTail = R"(  -h, --help     Print this help and exit.
  --version      Print the version and exit.

Text: arguments and standard input are read as UTF-8 and sent as Windows-1252; a
character that has no Windows-1252 byte is a usage error and is never sent changed.
Received bytes are printed as UTF-8. What a peer sent (request's and advise's text, list's
names, monitor's names, items, bytes and reasons) is escaped in text output as Velmo prints
a command, so that no peer's control character reaches a terminal: line feed, carriage
return and backslash as \n, \r and \\, every other control character (C0, DEL, and the
C1 controls that Windows-1252's bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D stand for) as \xHH
of its byte. --json gives the exact text, control characters written \u00XX (monitor's
bytes, up to the first NUL, stay escaped there too).

JSON: list prints one array of {"service": ..., "topic": ...};
execute prints {"line": N, "answer": ...} (answer null for a failed command);
request and advise print {"item": ..., "data": ...} (advise: one for each update;
with --warm, data null when the request after an update failed);
poke prints {"answer": ...};
monitor prints objects with time, conversation, client, server, service, topic,
event (connect, wild connect, execute, request, poke, advise start, advise stop,
each also with " answer"; advise data, disconnect), item, format, bytes, answer,
ended_by and pairs (a wild connect answer's: service, topic, conversation).

Exit status:
  0   acknowledged, or the data came (monitor, advise: ended by SIGINT or SIGTERM)
  1   not processed
  2   busy
  3   no conversation: no such service, or the topic was refused
  4   no answer within the timeout: from the bus, a connect or a transaction
  5   no session bus (nor the bus of --address or --host), or what is there
      is no bus (it hung up, or answered what no bus answers), or the partner
      ended before it answered (advise: ended the conversation)
  64  usage error: a command that cannot be sent (too long, here or for the
      server, or a character without a Windows-1252 byte), or standard input
      that could not be read
With standard input, 64 when it could not be read to its end, else the first
non-zero code of its commands. Every non-zero exit
says why in one line on standard error.
)";

// True marks an option that takes a value; the others are plain switches. Each name here is the
// one that later has or value calls use, without the dashes.
constexpr std::array kOptions = {
    OptionSpec{"help"},          OptionSpec{"version"},     OptionSpec{"json"},
    OptionSpec{"timeout", true}, OptionSpec{"async", true}, OptionSpec{"address", true},
    OptionSpec{"host", true},    OptionSpec{"warm"},
};

int Usage(const std::string& message)
{
    PrintError(message + " (see ddectl --help)");
    return exit_code::kUsage;
}

// A name of the command line in Windows-1252, or nothing after a usage message.
std::optional<std::string> WireName(const std::string& what, const std::string& utf8)
{
    std::string error;
    std::optional<std::string> bytes = Utf8ToWire(utf8, error);
    if (!bytes)
        Usage(what + ": " + error);
    return bytes;
}

int Execute(const CommandLine& line, long timeoutMs)
{
    if (line.words.size() != 4)
        return Usage("execute takes SERVICE TOPIC COMMAND, or SERVICE TOPIC - for standard input");
    const std::optional<long> inFlight = ParseCount(line.value("async", "1"), 1, 10000);
    if (!inFlight)
        return Usage("--async takes a whole number from 1 to 10000");
    ExecuteSettings settings;
    settings.fromStandardInput = line.words[3] == "-";
    settings.command = line.words[3];
    settings.inFlight = *inFlight;
    settings.timeoutMs = timeoutMs;
    settings.json = line.has("json");
    const std::optional<std::string> service = WireName("service", line.words[1]);
    const std::optional<std::string> topic = WireName("topic", line.words[2]);
    if (!service || !topic)
        return exit_code::kUsage;
    std::string error;
    if (!settings.fromStandardInput && !CommandBytes(settings.command, error))
        return Usage("command: " + error);
    ClientSession session;
    if (const int opened = session.open(*service, *topic, timeoutMs, error); opened != 0) {
        PrintError(error);
        return opened;
    }
    return RunExecute(session, settings);
}

// request, poke and advise: SERVICE TOPIC ITEM, and poke's DATA.
int Transaction(const CommandLine& line, long timeoutMs)
{
    const std::string& command = line.words[0];
    const std::size_t words = command == "poke" ? 5 : 4;
    if (line.words.size() != words)
        return Usage(command + " takes SERVICE TOPIC ITEM" + (words == 5 ? " DATA" : ""));
    const std::optional<std::string> service = WireName("service", line.words[1]);
    const std::optional<std::string> topic = WireName("topic", line.words[2]);
    const std::optional<std::string> item =
        service && topic ? WireName("item", line.words[3]) : std::nullopt;
    const std::optional<std::string> data =
        item && words == 5 ? WireName("data", line.words[4]) : std::optional<std::string>("");
    if (!item || !data)
        return exit_code::kUsage;
    TransactionSettings settings{*item, *data, timeoutMs, line.has("json"), line.has("warm")};
    ClientSession session;
    std::string error;
    if (const int opened = session.open(*service, *topic, timeoutMs, error); opened != 0) {
        PrintError(error);
        return opened;
    }
    return command == "request" ? RunRequest(session, settings)
           : command == "poke"  ? RunPoke(session, settings)
                                : RunAdvise(session, settings);
}

int Monitor(const CommandLine& line, long timeoutMs)
{
    if (line.words.size() > 2)
        return Usage("monitor takes at most one SERVICE");
    std::optional<std::string> service;
    if (line.words.size() == 2) {
        service = WireName("service", line.words[1]);
        if (!service)
            return exit_code::kUsage;
    }
    return RunMonitor(service, line.has("json"), timeoutMs);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    const std::optional<CommandLine> line = ParseCommandLine(arguments, kOptions, error);
    if (!line)
        return Usage(error);
    if (const auto answered = AnswerHelpOrVersion(*line, "ddectl", kHelpHead, kHelpTail))
        return *answered;
    if (line->words.empty())
        return Usage("no command given");
    if (!ChooseBus(*line, error))
        return Usage(error);
    const std::optional<long> timeoutMs = TimeoutMsOf(*line);
    if (!timeoutMs)
        return Usage(kTimeoutUsage);

    const std::string& command = line->words[0];
    if (line->has("warm") && command != "advise")
        return Usage("--warm is an option of advise");
    if (command == "execute")
        return Execute(*line, *timeoutMs);
    if (command == "monitor")
        return Monitor(*line, *timeoutMs);
    if (command == "request" || command == "poke" || command == "advise")
        return Transaction(*line, *timeoutMs);
    if (command == "list")
        return line->words.size() == 1 ? RunList(line->has("json"), *timeoutMs)
                                       : Usage("list takes no words");
    return Usage("unknown command " + command);
}
