// How the DDE library reads the names that arrive from the bus (the destination of a connect,
// the object path of a topic), on any bytes. Whatever decodes is in the one spelling that its
// name escapes to; whatever is escaped decodes back to its case-folded name and is valid on the
// bus.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <systemd/sd-bus.h>

#include "dde/bus/dde_names.h"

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
    const std::string folded = dde::FoldCase(name);
    const std::string escaped = dde::EscapeName(name);
    require(!escaped.empty() && !(escaped[0] >= '0' && escaped[0] <= '9'));
    for (char c : escaped)
        require(isEscapedByte(c));
    require(dde::UnescapeName(escaped) == folded);

    const std::string path = dde::TopicPath(name);
    require(sd_bus_object_path_is_valid(path.c_str()) > 0);
    require(dde::TopicFromPath(path) == folded);

    const std::optional<std::string> busName = dde::ServiceBusName(name);
    require(busName.has_value()
            == (dde::kServicePrefix.size() + escaped.size() <= dde::kMaxBusNameLength));
    if (busName) {
        require(sd_bus_service_name_is_valid(busName->c_str()) > 0);
        require(dde::ServiceFromBusName(*busName) == folded);
    }
}

void decodedTextIsCanonical(const std::string& text)
{
    if (const std::optional<std::string> name = dde::UnescapeName(text)) {
        require(dde::EscapeName(*name) == text);
        require(dde::FoldCase(*name) == *name);
    }
    if (const std::optional<std::string> service = dde::ServiceFromBusName(text))
        require(dde::ServiceBusName(*service) == text);
    if (const std::optional<std::string> topic = dde::TopicFromPath(text))
        require(dde::TopicPath(*topic) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    escapedNameDecodesBack(bytes);
    decodedTextIsCanonical(bytes);
    return 0;
}
