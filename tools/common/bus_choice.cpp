/*
 * Turns a tool's bus options into the environment variable that the DDE library reads when it
 * opens a bus, and answers the help and version options. ChooseBus takes an address as given, or
 * has HostBusAddress build one that runs ssh, with its variable parts escaped by
 * EscapeAddressValue. Since the result is process-wide state, ChooseBus must run before the first
 * DDE instance is made.
 */
#include "tools/common/bus_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string EscapeAddressValue(std::string_view value)
{
    std::string escaped;
    for (const char byte : value) {
        // Unsigned, so that a byte such as 0xE9 is written as %e9 and not as a sign-extended
        // number.
        const auto code = static_cast<unsigned char>(byte);
        if ((code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z')
            || (code >= '0' && code <= '9') || std::strchr("-_/.\\*", byte) != nullptr) {
            escaped += byte;
        } else {
            // A percent sign, two digits and the NUL.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02x", code);
            escaped += hex;
        }
    }
    return escaped;
}

// Commas and equals signs divide the address into its parts, so they may not appear bare in a
// value: user@host goes in as user%40host. The last argument is escaped for the same reason; once
// decoded, its quotes and dollar sign reach the remote shell, which fills in the variable.
std::string HostBusAddress(std::string_view host)
{
    // The bridge of systemd 252 (Debian 12) takes --user for the system bus; the remote's shell
    // gives it the user's bus, which pam_systemd names there.
    return "unixexec:path=ssh,argv1=-xT,argv2=--,argv3=" + EscapeAddressValue(host)
           + ",argv4=systemd-stdio-bridge,argv5=--user,argv6="
           + EscapeAddressValue(R"(--bus-path="$DBUS_SESSION_BUS_ADDRESS")");
}

bool ChooseBus(const CommandLine& line, std::string& error)
{
    std::string address;
    if (line.has("address") && line.has("host")) {
        error = "give --address or --host, not both";
        return false;
    }
    if (line.has("address")) {
        address = line.value("address", "");
        if (address.empty()) {
            error = "--address takes a D-Bus address";
            return false;
        }
    } else if (line.has("host")) {
        const std::string host = line.value("host", "");
        if (host.empty() || host.front() == '-') {
            error = "--host takes [USER@]HOST";
            return false;
        }
        address = HostBusAddress(host);
    } else {
        // With neither option the environment stays as it was, and so does the bus.
        return true;
    }
    // The 1 replaces an address that the environment already holds.
    if (setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1) != 0) {
        error = "cannot set the bus address";
        return false;
    }
    return true;
}

std::optional<int> AnswerHelpOrVersion(const CommandLine& line, std::string_view program,
                                       std::string_view helpHead, std::string_view helpTail)
{
    if (line.has("help")) {
        for (const std::string_view part : {helpHead, kBusOptionsHelp, helpTail})
            std::fwrite(part.data(), 1, part.size(), stdout);
        return 0;
    }
    if (line.has("version")) {
        // A string_view need not end with a NUL, so its length is passed along.
        std::printf("%.*s (Velmo) %s\n", int(program.size()), program.data(), VELMO_VERSION);
        return 0;
    }
    return std::nullopt;
}
