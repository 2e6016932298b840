/*
 * Turns the arguments into one action and supplies the texts that answer help and version. The
 * reader prints nothing itself: a refusal carries its message back to the caller. Both texts end
 * in their own line feed, since main writes them with fputs, which adds none.
 */
#include "velmo/command_line.h"

#include <string_view>

CommandLine ReadCommandLine(int argc, const char* const* argv)
{
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // Left unset here because each branch below either assigns it or returns.
        CommandLine::Action action;
        if (argument == "--help" || argument == "-h")
            action = CommandLine::Action::Help;
        else if (argument == "--version")
            action = CommandLine::Action::Version;
        else
            return {CommandLine::Action::Refuse, "unknown argument \"" + std::string(argument) + "\""};
        // Of several options the first is answered.
        if (line.action == CommandLine::Action::Run)
            line.action = action;
    }
    return line;
}

std::string HelpText()
{
    return "Usage: Velmo [--help | --version]\n"
           "\n"
           "A map of the positions that DDE clients send: DDE service \"Velmo\",\n"
           "topic \"DDEServer_VELMO\", a window titled \"Velmo\" on the X display.\n"
           "Each execute request is checked as a position frame and answered\n"
           "acknowledged or not processed; its command is written to standard\n"
           "output as one line, its facts and verdict to standard error.\n"
           "\n"
           "Options:\n"
           "  -h, --help   show this text and exit\n"
           "  --version    show the version and exit\n"
           "\n"
           "Exit status: 0 after the window was closed; 2 no X display; 3 no session\n"
           "bus; 4 another Velmo holds the service; 5 the DDE service could not be set\n"
           "up; 64 an unknown argument.\n";
}

std::string VersionText()
{
    // The std::string on the left makes + join texts, even if the macro is a plain literal.
    return std::string("Velmo ") + VELMO_VERSION + "\n";
}
