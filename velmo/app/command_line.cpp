/*
 * Turns the program's arguments into one CommandLine and supplies the texts that answer help and
 * version. The arguments are walked once, left to right, and the first unusable one ends the walk
 * with a refusal that drops what was gathered before it. Nothing is printed or opened here:
 * main.cpp acts on the returned action and opens a log only when that is Run.
 */
#include "velmo/app/command_line.h"

#include "platform/text/escape_command.h"

#include <string_view>

CommandLine ReadCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--log" || argument.starts_with("--log=")) {
            const bool joined = argument.starts_with("--log=");
            // The separate form takes the next argument whatever it looks like, so "--log --help"
            // logs to a file named --help. As the last argument it has none to take, and argv[++i]
            // would give the null that ends argv.
            if (!joined && i + 1 == argc)
                return {CommandLine::Action::Refuse, "--log needs a file", {}};
            // "--log=a.csv" loses its first 6 characters and leaves "a.csv"; a later --log
            // replaces an earlier one.
            line.logPath = joined ? std::string(argument.substr(6)) : std::string(argv[++i]);
            // Catches "--log=" as well as an empty next argument: main.cpp would take an empty
            // path for no log wanted.
            if (line.logPath.empty())
                return {CommandLine::Action::Refuse, "--log needs a file", {}};
            continue;
        }
        // Help or version does not end the walk, so "--help --bad" is still refused.
        CommandLine::Action action;
        if (argument == "--help" || argument == "-h")
            action = CommandLine::Action::Help;
        else if (argument == "--version")
            action = CommandLine::Action::Version;
        else
            return {CommandLine::Action::Refuse,
                    "unknown argument \"" + EscapeUtf8(argument) + "\"",
                    {}};
        // Of several options the first is answered.
        if (line.action == CommandLine::Action::Run)
            line.action = action;
    }
    return line;
}

// The exit statuses repeat the kExit constants of main.cpp by hand, so the two must change
// together.
std::string HelpText()
{
    return "Usage: Velmo [--log FILE] [--help | --version]\n"
           "\n"
           "A map of the positions that DDE clients send: DDE service \"Velmo\",\n"
           "topic \"DDEServer_VELMO\", a window titled \"Velmo\" on the X display.\n"
           "Each execute request is checked as a position frame and answered\n"
           "acknowledged or not processed; its command is written to standard\n"
           "output as one line, its facts and verdict to standard error.\n"
           "\n"
           "Options:\n"
           "  --log FILE   append a CSV row to FILE for each execute request: time,\n"
           "               client, verdict, reason, lat, lon, label, category, tag,\n"
           "               command (a header first when FILE is new); texts escaped\n"
           "               as on standard output, one ' before a text that begins\n"
           "               with = + - @ or ' (see man Velmo, LOG); never waited for:\n"
           "               rows that it does not take are said and counted\n"
           "  -h, --help   show this text and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Exit status: 0 after the window was closed, a signal, or a running\n"
           "Velmo asked to show its window; 1 another program holds the DDE\n"
           "service or the running Velmo did not answer; 2 no X display; 3 no\n"
           "session bus; 5 the DDE service could not be set up; 6 the log cannot be\n"
           "opened; 7 rows of the log were not written (each time said); 64 an\n"
           "unknown argument.\n";
}

std::string VersionText()
{
    return std::string("Velmo ") + VELMO_VERSION + "\n";
}
