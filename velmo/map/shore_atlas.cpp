#include "velmo/map/shore_atlas.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr const char* kDefaultFolder = "/usr/share/gmt-gshhg";

}  // namespace

std::string ShorelineFolder()
{
    const char* folder = std::getenv("VELMO_GSHHG_DIR");
    return folder && *folder ? folder : kDefaultFolder;
}

ShoreResolution ResolutionFor(double pixelsPerDegree)
{
    // The crude file keeps features of about a quarter degree, the low one of a
    // tenth, the intermediate one of a fiftieth.
    if (pixelsPerDegree < 6)
        return ShoreResolution::Crude;
    if (pixelsPerDegree < 24)
        return ShoreResolution::Low;
    return ShoreResolution::Intermediate;
}

ShoreAtlas::ShoreAtlas(std::string folder, Report report)
    : m_folder(std::move(folder)), m_report(std::move(report))
{ }

const Shorelines* ShoreAtlas::at(ShoreResolution resolution)
{
    for (int index = int(resolution); index >= 0; --index) {
        const auto i = std::size_t(index);
        if (!m_tried[i]) {
            m_tried[i] = true;
            Shorelines::ReadResult result =
                Shorelines::read(m_folder + "/" + ShorelineFileName(ShoreResolution(index)));
            if (result.shorelines)
                m_read[i] = std::make_unique<Shorelines>(std::move(*result.shorelines));
            else if (m_report)
                m_report(result.problem + (index == 0 ? "; the map shows no coastlines" : "")
                         + " (Debian package gmt-gshhg-low)");
        }
        if (m_read[i])
            return m_read[i].get();
    }
    return nullptr;
}
