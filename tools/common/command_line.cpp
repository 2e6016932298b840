/*
 * Splits a tool's arguments into named options and plain words, and turns option text into
 * range-checked numbers. ParseCommandLine looks each option up in the caller's specs and fills a
 * CommandLine, which value() then reads; TimeoutMsOf joins the two halves by sending one option's
 * text through ParseNonNegative. Failure is an empty optional, and only ParseCommandLine gives a
 * reason with it.
 */
#include "tools/common/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::string CommandLine::value(std::string_view name, std::string fallback) const
{
    // The fallback stands in only for an absent option; one given without its value yields the
    // empty string.
    const auto found = options.find(name);
    return found == options.end() ? fallback : found->second;
}

std::optional<CommandLine> ParseCommandLine(std::span<const std::string> arguments,
                                            std::span<const OptionSpec> specs, std::string& error)
{
    CommandLine line;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // An empty argument is too short to be an option, so it is kept as a word too.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            line.words.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        // Needs no entry in specs, unlike --help, which is looked up as the others are.
        if (argument == "-h") {
            line.options["help"] = {};
            continue;
        }
        if (argument[1] != '-') {
            error = "unknown option " + argument;
            return std::nullopt;
        }
        const std::size_t equals = argument.find('=');
        // For "--port=80" equals is 6, so 4 characters are taken; without "=" the count is npos,
        // which takes the rest.
        const std::string name =
            argument.substr(2, equals == std::string::npos ? equals : equals - 2);
        const auto spec =
            std::find_if(specs.begin(), specs.end(),
                         [&](const OptionSpec& candidate) { return candidate.name == name; });
        if (spec == specs.end()) {
            error = "unknown option --" + name;
            return std::nullopt;
        }
        if (!spec->takesValue) {
            if (equals != std::string::npos) {
                error = "option --" + name + " takes no value";
                return std::nullopt;
            }
            line.options[name] = {};
        } else if (equals != std::string::npos) {
            // Cut at the first "=", so the value may hold more of them; a repeated option keeps
            // its last value.
            line.options[name] = argument.substr(equals + 1);
        } else if (index + 1 < arguments.size()
                   && !(spec->valueOptional && arguments[index + 1].starts_with('-'))) {
            // A required value is taken even when it starts with "-", as a negative number does;
            // the increment keeps it from being parsed again as an argument.
            line.options[name] = arguments[++index];
        } else if (spec->valueOptional) {
            line.options[name] = {};
        } else {
            error = "option --" + name + " needs a value";
            return std::nullopt;
        }
    }
    return line;
}

std::optional<long> ParseCount(std::string_view text, long minimum, long maximum)
{
    long value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so "12x" converts to 12 and only the
    // check of end refuses it.
    if (failure != std::errc() || end != text.data() + text.size() || value < minimum
        || value > maximum)
        return std::nullopt;
    return value;
}

std::optional<long> TimeoutMsOf(const CommandLine& line)
{
    const std::optional<double> seconds = ParseNonNegative(line.value("timeout", "5"));
    if (!seconds || *seconds <= 0 || *seconds > 86400)
        return std::nullopt;
    // Rounds to the nearest millisecond: 0.0004 s gives 0.9, cut to 0, which max raises to 1.
    return std::max(1L, long(*seconds * 1000 + 0.5));
}

std::optional<double> ParseNonNegative(std::string_view text)
{
    double value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", hence the test for a finite value.
    if (text.empty() || failure != std::errc() || end != text.data() + text.size()
        || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}
