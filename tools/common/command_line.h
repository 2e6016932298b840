#pragma once
// Options before or after the subcommand, as busctl takes them: "--name value" or "--name=value";
// "--" ends the options; "-" alone is a word. An option whose value may be left out takes the
// next word only when that word is no option.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct OptionSpec {
    std::string_view name;  // without the leading "--"
    bool takesValue = false;
    bool valueOptional = false;  // with takesValue: alone, its value is empty
};

struct CommandLine {
    std::map<std::string, std::string, std::less<>> options;  // a flag's value is empty
    std::vector<std::string> words;

    bool has(std::string_view name) const { return options.find(name) != options.end(); }
    std::string value(std::string_view name, std::string fallback) const;
};

// Nothing, and the reason in error, for an unknown option or a missing value.
std::optional<CommandLine> ParseCommandLine(std::span<const std::string> arguments,
                                            std::span<const OptionSpec> specs, std::string& error);

// A whole number in [minimum, maximum], or nothing.
std::optional<long> ParseCount(std::string_view text, long minimum, long maximum);
// A finite number >= 0 written with a decimal point, or nothing.
std::optional<double> ParseNonNegative(std::string_view text);
// --timeout SECONDS (default 5: above 0, at most 86400) in ms, at least 1; nothing when invalid.
std::optional<long> TimeoutMsOf(const CommandLine& line);
inline constexpr char kTimeoutUsage[] =
    "--timeout takes a number of seconds above 0, at most 86400";
