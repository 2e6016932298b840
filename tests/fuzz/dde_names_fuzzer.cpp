// How the DDE library reads the names that arrive from the bus (the destination of a connect,
// the object path of a topic), on any bytes. Whatever decodes is in the one spelling that its
// name escapes to; whatever is escaped decodes back to its case-folded name and is valid on the bus.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "platform/dde/dde_names.h"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool isEscapedByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '_';
}

void escapedNameDecodesBack(const std::string& name)
{
    const std::string folded = dde::foldCase(name);
    const std::string escaped = dde::escapeName(name);
    require(!escaped.empty() && !(escaped[0] >= '0' && escaped[0] <= '9'));
    for (char c : escaped)
        require(isEscapedByte(c));
    require(dde::unescapeName(escaped) == folded);

    const std::string path = dde::topicPath(name);
    require(sd_bus_object_path_is_valid(path.c_str()) > 0);
    require(dde::topicFromPath(path) == folded);

    const std::optional<std::string> busName = dde::serviceBusName(name);
    require(busName.has_value() == (dde::kServicePrefix.size() + escaped.size() <= dde::kMaxBusNameLength));
    if (busName) {
        require(sd_bus_service_name_is_valid(busName->c_str()) > 0);
        require(dde::serviceFromBusName(*busName) == folded);
    }
}

void decodedTextIsCanonical(const std::string& text)
{
    if (const std::optional<std::string> name = dde::unescapeName(text)) {
        require(dde::escapeName(*name) == text);
        require(dde::foldCase(*name) == *name);
    }
    if (const std::optional<std::string> service = dde::serviceFromBusName(text))
        require(dde::serviceBusName(*service) == text);
    if (const std::optional<std::string> topic = dde::topicFromPath(text))
        require(dde::topicPath(*topic) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    escapedNameDecodesBack(bytes);
    decodedTextIsCanonical(bytes);
    return 0;
}
