/*
 * Turns DDE service and topic names into bus names and object paths, and back. Both directions
 * rest on one pair, EscapeName and UnescapeName: a service is escaped behind kServicePrefix, a
 * topic behind kTopicRoot, and decoding strips the same prefix first. Escaping folds case, so a
 * name comes back in lower case and its first spelling is lost. A decoder answers nothing for text
 * that its encoder would not write. No state is kept between calls.
 */
#include "dde/bus/dde_names.h"

#include <algorithm>

namespace dde {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsAsciiLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool IsAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Lower-case digits give -1, since EscapeName writes upper case only: "_2f" is not an escape,
// "_2F" is.
int HexValue(char c)
{
    if (IsAsciiDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Takes exactly one non-empty element below root. The size test comes first and keeps
// path[root.size()] in range; the root itself, or a path two levels down, gives nothing.
std::optional<std::string> LastElementUnder(std::string_view path, std::string_view root)
{
    if (path.size() <= root.size() + 1 || path.substr(0, root.size()) != root
        || path[root.size()] != '/')
        return std::nullopt;
    const std::string_view element = path.substr(root.size() + 1);
    if (element.find('/') != std::string_view::npos)
        return std::nullopt;
    return UnescapeName(element);
}

}  // namespace

std::string FoldCase(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return folded;
}

// "Excel 4" becomes "excel_204", and "4x" becomes "_34x" because an element may not start with a
// digit. An underscore is escaped too, as "_5F", so a lone "_" can only mean the empty name.
std::string EscapeName(std::string_view name)
{
    if (name.empty())
        return "_";
    std::string escaped;
    const std::string folded = FoldCase(name);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const char c = folded[i];
        if (IsAsciiLower(c) || (IsAsciiDigit(c) && i > 0)) {
            escaped += c;
        } else {
            // Where char is signed, a byte such as 0xE9 is negative and would index before the
            // table.
            const auto byte = static_cast<unsigned char>(c);
            escaped += '_';
            escaped += kHexDigits[byte >> 4];
            escaped += kHexDigits[byte & 0xF];
        }
    }
    return escaped;
}

std::optional<std::string> UnescapeName(std::string_view element)
{
    std::string name;
    if (element != "_") {
        for (std::size_t i = 0; i < element.size(); ++i) {
            if (element[i] != '_') {
                name += element[i];
                continue;
            }
            // Two digits must follow the underscore: "_2" ends too early, "_20" just fits.
            if (i + 2 >= element.size())
                return std::nullopt;
            const int high = HexValue(element[i + 1]);
            const int low = HexValue(element[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            name += char(high * 16 + low);
            i += 2;
        }
    }
    // Only the canonical form decodes, so that each name has exactly one element.
    if (EscapeName(name) != element)
        return std::nullopt;
    return name;
}

// An escaped byte takes three characters, so the longest service that fits depends on its
// spelling, not just on its length.
std::optional<std::string> ServiceBusName(std::string_view service)
{
    std::string busName = std::string(kServicePrefix) + EscapeName(service);
    if (busName.size() > kMaxBusNameLength)
        return std::nullopt;
    return busName;
}

std::optional<std::string> ServiceFromBusName(std::string_view busName)
{
    // A name longer than ServiceBusName makes is no service's, whatever it spells.
    if (busName.size() > kMaxBusNameLength)
        return std::nullopt;
    // The bare prefix is refused: the empty service is written with "_" after it.
    if (busName.size() <= kServicePrefix.size()
        || busName.substr(0, kServicePrefix.size()) != kServicePrefix)
        return std::nullopt;
    return UnescapeName(busName.substr(kServicePrefix.size()));
}

std::string InstanceServiceName(std::string_view service, std::string_view uniqueName)
{
    return std::string(service) + "(" + std::string(uniqueName) + ")";
}

std::optional<InstanceName> SplitInstanceName(std::string_view name)
{
    // The last "(:" is taken, so a service may contain that text itself. In "velmo(:1.42)" it is
    // at 5, and the owner is the 12 - 5 - 2 = 5 characters from 6, ":1.42". At 0 the service would
    // be empty, which is refused.
    const std::size_t open = name.rfind("(:");
    if (open == std::string_view::npos || open == 0 || name.back() != ')')
        return std::nullopt;
    const std::string_view owner = name.substr(open + 1, name.size() - open - 2);
    // A unique bus name: ':' and elements of [A-Za-z0-9_-] between dots.
    const bool unique = owner.size() > 1 && owner.find("..") == std::string_view::npos
                        && owner.back() != '.' && owner[1] != '.'
                        && std::all_of(owner.begin() + 1, owner.end(), [](char c) {
                               return IsAsciiLower(c) || (c >= 'A' && c <= 'Z') || IsAsciiDigit(c)
                                      || c == '_' || c == '-' || c == '.';
                           });
    if (!unique)
        return std::nullopt;
    return InstanceName{std::string(name.substr(0, open)), std::string(owner)};
}

std::optional<std::string> ServedService(std::string_view busName)
{
    // The whole name is unescaped before it is split: "velmo_28_3A1_2E42_29" after the prefix
    // gives "velmo(:1.42)", then "velmo".
    std::optional<std::string> service = ServiceFromBusName(busName);
    if (service)
        if (std::optional<InstanceName> own = SplitInstanceName(*service))
            return std::move(own->service);
    return service;
}

std::string TopicPath(std::string_view topic)
{
    return std::string(kTopicRoot) + "/" + EscapeName(topic);
}

// The topic comes back folded; kTopicRoot alone names no topic and gives nothing.
std::optional<std::string> TopicFromPath(std::string_view path)
{
    return LastElementUnder(path, kTopicRoot);
}

}  // namespace dde
