/*
 * Chooses a shoreline resolution for a scale and hands out its bins, opening each file at most
 * once. binsFor tries the full and high files through tiles(), then falls back to at(), which
 * reads the intermediate, low or crude file whole. Both mark m_tried before they open a file, so a
 * failure is neither retried nor reported twice. The atlas owns what its pointers lead to.
 */
#include "velmo/map/shore_atlas.h"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace {

constexpr const char* kDefaultFolder = "/usr/share/gmt-gshhg";
// Below this, m_read is indexed by the resolution itself; from here on, m_tiles by the resolution
// less this.
constexpr auto kFirstTiled = std::size_t(ShoreResolution::High);

std::string FilePath(const std::string& folder, ShoreResolution resolution)
{
    return folder + "/" + ShorelineFileName(resolution);
}

// The name and the scale at which GSHHG's tolerance is a fifth of a millimetre.
const char* ResolutionText(ShoreResolution resolution)
{
    switch (resolution) {
    case ShoreResolution::Crude:
        return "crude (1:125M)";
    case ShoreResolution::Low:
        return "low (1:25M)";
    case ShoreResolution::Intermediate:
        return "intermediate (1:5M)";
    case ShoreResolution::High:
        return "high (1:1M)";
    case ShoreResolution::Full:
        break;
    }
    return "full (1:250k)";
}

}  // namespace

std::string ShorelineFolder()
{
    const char* folder = std::getenv("VELMO_GSHHG_DIR");
    // An empty variable counts as unset.
    return folder && *folder ? folder : kDefaultFolder;
}

ShoreResolution ResolutionFor(double pixelsPerDegree)
{
    // The crude file keeps features of about a quarter degree, the low one of a
    // twentieth, the intermediate one of a hundredth, the high one of a five-hundredth.
    if (pixelsPerDegree < 6)
        return ShoreResolution::Crude;
    // At each limit the coarser file's features have grown to little more than a pixel: 24 / 20 =
    // 1.2 pixels for the low one, 120 / 100 and 600 / 500 for the next two. A scale right on a
    // limit gets the finer file.
    if (pixelsPerDegree < 24)
        return ShoreResolution::Low;
    if (pixelsPerDegree < 120)
        return ShoreResolution::Intermediate;
    if (pixelsPerDegree < 600)
        return ShoreResolution::High;
    return ShoreResolution::Full;
}

const char* ShorePackage(ShoreResolution resolution)
{
    switch (resolution) {
    case ShoreResolution::High:
        return "gmt-gshhg-high";
    case ShoreResolution::Full:
        return "gmt-gshhg-full";
    default:
        return "gmt-gshhg-low";
    }
}

std::string ShorelineStatus(std::optional<ShoreResolution> drawn,
                            std::optional<ShoreResolution> finestInstalled)
{
    std::string text =
        drawn ? std::string("Shoreline: ") + ResolutionText(*drawn) : "Shoreline: none";
    // An empty finestInstalled also differs from Full, and then the crude file's package is named.
    // With Full excluded, adding one stays within the resolutions: intermediate leads to
    // gmt-gshhg-high.
    if (finestInstalled != ShoreResolution::Full)
        text += std::string("; finer: ")
                + ShorePackage(finestInstalled ? ShoreResolution(int(*finestInstalled) + 1)
                                               : ShoreResolution::Crude);
    return text;
}

ShoreAtlas::ShoreAtlas(std::string folder, Report report)
    : m_folder(std::move(folder)), m_report(std::move(report))
{
    // Runs from the finest down and stops at the first file found. Only presence is tested, and an
    // error from the file system counts as absence.
    for (int index = kShoreResolutions - 1; index >= 0 && !m_finestInstalled; --index) {
        std::error_code error;
        if (std::filesystem::exists(FilePath(m_folder, ShoreResolution(index)), error))
            m_finestInstalled = ShoreResolution(index);
    }
}

ShoreAtlas::~ShoreAtlas() = default;

const Shorelines* ShoreAtlas::at(ShoreResolution resolution)
{
    // A request for high or full starts at intermediate.
    for (int index = std::min(int(resolution), int(kFirstTiled) - 1); index >= 0; --index) {
        const auto i = std::size_t(index);
        if (!m_tried[i]) {
            m_tried[i] = true;
            Shorelines::ReadResult result =
                Shorelines::read(FilePath(m_folder, ShoreResolution(index)));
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

ShoreTiles* ShoreAtlas::tiles(ShoreResolution resolution)
{
    // The resolution must be high or full: for a coarser one i - kFirstTiled would wrap round.
    const auto i = std::size_t(resolution);
    if (!m_tried[i]) {
        m_tried[i] = true;
        ShoreTiles::OpenResult opened = ShoreTiles::open(FilePath(m_folder, resolution));
        m_tiles[i - kFirstTiled] = std::move(opened.tiles);
        // Without the package the finest is what the status line says; a file that is there and
        // cannot be read is a fault to tell.
        if (!m_tiles[i - kFirstTiled] && m_finestInstalled >= resolution && m_report)
            m_report(opened.problem + " (Debian package " + ShorePackage(resolution) + ")");
    }
    return m_tiles[i - kFirstTiled].get();
}

std::optional<ShoreAtlas::Shown> ShoreAtlas::binsFor(ShoreResolution wanted, const QRectF& degrees)
{
    for (int index = int(wanted); index >= int(kFirstTiled); --index)
        if (ShoreTiles* found = tiles(ShoreResolution(index))) {
            Shown shown{ShoreResolution(index), found->binsMeeting(degrees)};
            // A bin that cannot be read is reported, but the others are still returned.
            if (const std::string problem = found->takeProblem(); !problem.empty() && m_report)
                m_report(problem);
            return shown;
        }
    const Shorelines* whole = at(wanted);
    if (!whole)
        return std::nullopt;
    const auto resolution = ShoreResolution(std::min(int(wanted), int(kFirstTiled) - 1));
    // at() may have stood in a coarser file for a missing one.
    int index = int(resolution);
    // at() returned one of m_read, so index 0 needs no test. With full wanted, no tiled file and
    // intermediate unreadable, the walk starts at intermediate, finds null there and stops at low.
    while (index > 0 && m_read[std::size_t(index)].get() != whole)
        --index;
    return Shown{ShoreResolution(index), whole->binsMeeting(degrees)};
}
