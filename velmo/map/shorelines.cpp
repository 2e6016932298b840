/*
 * Loads a whole GSHHG netCDF file into memory as a list of bins, then answers which bins meet a
 * view and whether a position is land. Shorelines::read opens the file and hands it to
 * ShoreFileReader, which reads the index and all points once and builds the bins from them. A file
 * that cannot be opened or raises ShoreFileError comes back as a problem text, not as an
 * exception.
 */
#include "velmo/map/shorelines.h"

#include "velmo/map/shore_file.h"

// Friend of Shorelines: fills its bins.
class ShoreFileReader {
public:
    static Shorelines read(const NetcdfFile& file)
    {
        const ShoreIndex index = ReadShoreIndex(file);
        const ShorePoints points = ReadShorePoints(file, 0, index.pointCount);
        Shorelines shorelines;
        // A bin for which nothing comes back is left out, so a place in m_bins is not the bin's
        // number in the file.
        for (std::size_t b = 0; b < index.binCount(); ++b)
            if (std::optional<ShoreBin> bin =
                    ReadShoreBin(index, b, points, shorelines.m_pointCount))
                shorelines.m_bins.push_back(std::move(*bin));
        return shorelines;
    }
};

std::string ShorelineFileName(ShoreResolution resolution)
{
    switch (resolution) {
    case ShoreResolution::Crude:
        return "binned_GSHHS_c.nc";
    case ShoreResolution::Low:
        return "binned_GSHHS_l.nc";
    case ShoreResolution::Intermediate:
        return "binned_GSHHS_i.nc";
    case ShoreResolution::High:
        return "binned_GSHHS_h.nc";
    case ShoreResolution::Full:
        break;
    }
    return "binned_GSHHS_f.nc";
}

Shorelines::ReadResult Shorelines::read(const std::string& path)
{
    const NetcdfFile file(path);
    if (!file.opened())
        return {std::nullopt, CannotRead(path, file.status())};
    try {
        return {ShoreFileReader::read(file), {}};
    } catch (const ShoreFileError& error) {
        return {std::nullopt, path + " is no GSHHG shoreline file: " + error.what()};
    }
}

std::vector<const ShoreBin*> Shorelines::binsMeeting(const QRectF& degrees) const
{
    std::vector<const ShoreBin*> shown;
    // The pointers lead into m_bins and hold only as long as those bins do; bins that merely touch
    // the rectangle's edge do not count.
    for (const ShoreBin& bin : m_bins)
        if (bin.degrees.intersects(degrees))
            shown.push_back(&bin);
    return shown;
}

Shorelines::Surface Shorelines::surfaceAt(double latitude, double longitude) const
{
    const QPointF point(longitude, latitude);
    int highest = 0;
    for (const ShoreBin& bin : m_bins) {
        if (!bin.degrees.contains(point))
            continue;
        // Tries the deepest level first and stops at the first hit: a point in levels 1 and 2
        // gives 2, which is even and so water. A point in no area stays at 0, water too.
        for (int level = kLevels; level > highest; --level)
            if (bin.levels[std::size_t(level - 1)].contains(point))
                highest = level;
    }
    return highest % 2 == 1 ? Surface::Land : Surface::Water;
}
