/*
 * Turns DDE names into bus name and object path elements and back again. Escaping folds case first
 * and then spells out what an element cannot hold; decoding reverses the spelling and escapes the
 * result once more to check it. The service functions put this behind a prefix and a length limit,
 * the topic functions behind a path root, and a text that does not fit its scheme comes back as an
 * empty optional.
 */
#include "platform/dde/dde_names.h"

namespace dde {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> lastElementUnder(std::string_view path, std::string_view root)
{
    // The length test comes first so that path[root.size()] is in range; it also turns away the
    // root itself and the root with a bare slash.
    if (path.size() <= root.size() + 1 || path.substr(0, root.size()) != root || path[root.size()] != '/')
        return std::nullopt;
    const std::string_view element = path.substr(root.size() + 1);
    if (element.find('/') != std::string_view::npos)
        return std::nullopt;
    return unescapeName(element);
}

}  // namespace

std::string foldCase(std::string_view name)
{
    std::string folded(name);
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return folded;
}

std::string escapeName(std::string_view name)
{
    if (name.empty())
        return "_";
    std::string escaped;
    const std::string folded = foldCase(name);
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const char c = folded[i];
        // The underscore is escaped too, so it cannot be mistaken for the start of an escape. A
        // digit is escaped in first place alone: "3D_x" becomes "_33d_5Fx".
        if (isAsciiLower(c) || (isAsciiDigit(c) && i > 0)) {
            escaped += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            escaped += '_';
            escaped += kHexDigits[byte >> 4];
            escaped += kHexDigits[byte & 0xF];
        }
    }
    return escaped;
}

std::optional<std::string> unescapeName(std::string_view element)
{
    std::string name;
    // A lone underscore stands for the empty name and skips the loop, which would take it for a
    // cut-off escape. An empty element also decodes to the empty name, but fails the check below.
    if (element != "_") {
        for (std::size_t i = 0; i < element.size(); ++i) {
            if (element[i] != '_') {
                name += element[i];
                continue;
            }
            if (i + 2 >= element.size())
                return std::nullopt;
            const int high = hexValue(element[i + 1]);
            const int low = hexValue(element[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            // "_61" gets through here as "a" and is refused below, since "a" escapes to itself.
            name += char(high * 16 + low);
            i += 2;
        }
    }
    // Only the canonical form decodes, so that each name has exactly one element.
    if (escapeName(name) != element)
        return std::nullopt;
    return name;
}

std::optional<std::string> serviceBusName(std::string_view service)
{
    std::string busName = std::string(kServicePrefix) + escapeName(service);
    if (busName.size() > kMaxBusNameLength)
        return std::nullopt;
    return busName;
}

std::optional<std::string> serviceFromBusName(std::string_view busName)
{
    // A name longer than serviceBusName makes is no service's, whatever it spells.
    if (busName.size() > kMaxBusNameLength)
        return std::nullopt;
    if (busName.size() <= kServicePrefix.size() || busName.substr(0, kServicePrefix.size()) != kServicePrefix)
        return std::nullopt;
    return unescapeName(busName.substr(kServicePrefix.size()));
}

std::string topicPath(std::string_view topic)
{
    return std::string(kTopicRoot) + "/" + escapeName(topic);
}

std::optional<std::string> topicFromPath(std::string_view path)
{
    return lastElementUnder(path, kTopicRoot);
}

}  // namespace dde
