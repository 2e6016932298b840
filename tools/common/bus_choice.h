#pragma once
// --address ADDRESS and --host [USER@]HOST: which bus a tool's DDE instances open.
//
// The DDE library opens each instance's bus with sd_bus_open_user, which reads
// DBUS_SESSION_BUS_ADDRESS at every call, and ddectl monitor reads it as well; so a tool sets
// that variable for its own process, at the start of main, before any instance exists and while
// the process has one thread (setenv is not safe beside other threads). Only the tool and the
// bridge it runs see it: systemd-stdio-bridge is given its bus with --bus-path, and with --host
// runs on the other machine, where ssh does not carry our environment.

#include "tools/common/command_line.h"

#include <optional>
#include <string>
#include <string_view>

// The help text of the two options, for both tools.
inline constexpr std::string_view kBusOptionsHelp = R"(  --address ADDRESS
                 Use the D-Bus bus at ADDRESS instead of the session bus, its values
                 %-escaped as D-Bus addresses have them, e.g.
                 unix:path=/run/user/1000/bus, or unixexec:path=PROGRAM,argv1=ARGUMENT
                 for a bus reached through a program's standard input and output.
  --host [USER@]HOST
                 Use the session bus of HOST, reached by running ssh -xT --
                 [USER@]HOST systemd-stdio-bridge --user
                 --bus-path="$DBUS_SESSION_BUS_ADDRESS" (HOST needs a user bus,
                 as Debian's dbus-user-session gives it).
)";

// A value of a D-Bus address: every byte but A-Z a-z 0-9 - _ / . \ * as %XX.
std::string EscapeAddressValue(std::string_view value);

// The address that reaches the session bus of [USER@]HOST through ssh and systemd-stdio-bridge;
// the remote's shell gives the bridge the user's bus address.
std::string HostBusAddress(std::string_view host);

// Sets the bus of --address or --host, when one is given. False, and the reason in error, when
// both are given, or either is empty, or the host begins with "-".
bool ChooseBus(const CommandLine& line, std::string& error);

// Answers --help (the tool's own text around the bus options) and --version on standard
// output; the exit status when one of them was asked, else nothing.
std::optional<int> AnswerHelpOrVersion(const CommandLine& line, std::string_view program,
                                       std::string_view helpHead, std::string_view helpTail);
