#include "velmo/map/shorelines.h"

#include <netcdf.h>

#include <QPolygonF>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kMaxOffset = 65535;  // a point's offset at the bin's far edge
constexpr int kPerimeter =
    4 * kMaxOffset;            // positions along a bin's edge, from its south-west corner
constexpr int kInsideBin = 4;  // the side of a segment that stays inside its bin
constexpr int kGroundingLineLevel = 6;

struct FileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class NetcdfFile {
public:
    explicit NetcdfFile(const std::string& path)
        : m_status(nc_open(path.c_str(), NC_NOWRITE, &m_id))
    { }
    ~NetcdfFile()
    {
        if (m_status == NC_NOERR)
            nc_close(m_id);
    }
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;

    int status() const { return m_status; }
    int id() const { return m_id; }

private:
    int m_id = -1;
    int m_status;
};

void Check(int status, const char* name)
{
    if (status != NC_NOERR)
        throw FileError(std::string(name) + ": " + nc_strerror(status));
}

int GetValues(int file, int variable, int* values)
{
    return nc_get_var_int(file, variable, values);
}
int GetValues(int file, int variable, short* values)
{
    return nc_get_var_short(file, variable, values);
}
int GetValues(int file, int variable, signed char* values)
{
    return nc_get_var_schar(file, variable, values);
}

template<typename T> std::vector<T> ReadVariable(const NetcdfFile& file, const char* name)
{
    int variable = 0, dimensions = 0, dimension = 0;
    std::size_t length = 0;
    Check(nc_inq_varid(file.id(), name, &variable), name);
    Check(nc_inq_varndims(file.id(), variable, &dimensions), name);
    if (dimensions != 1)
        throw FileError(std::string(name) + " is not a list");
    Check(nc_inq_vardimid(file.id(), variable, &dimension), name);
    Check(nc_inq_dimlen(file.id(), dimension, &length), name);
    std::vector<T> values(length);
    if (length > 0)
        Check(GetValues(file.id(), variable, values.data()), name);
    return values;
}

int ReadNumber(const NetcdfFile& file, const char* name)
{
    const std::vector<int> values = ReadVariable<int>(file, name);
    if (values.size() != 1 || values[0] <= 0)
        throw FileError(std::string(name) + " is not one positive number");
    return values[0];
}

// Where a point on a side lies along the bin's edge, counter-clockwise from the
// south-west corner.
int EdgePosition(int side, int x, int y)
{
    switch (side) {
    case 0:
        return x;
    case 1:
        return kMaxOffset + y;
    case 2:
        return 2 * kMaxOffset + (kMaxOffset - x);
    default:
        return 3 * kMaxOffset + (kMaxOffset - y);
    }
}

int CounterClockwise(int from, int to)
{
    return ((to - from) % kPerimeter + kPerimeter) % kPerimeter;
}

struct Segment {
    int level;
    int entry, exit;              // sides
    int entryAt = 0, exitAt = 0;  // edge positions of its ends, for segments that cross the edge
    QPolygonF points;
};

struct Bin {
    double west, south, size;
    std::array<int, 4> corners;  // levels at south-west, south-east, north-east, north-west
    std::vector<Segment> segments;

    QPointF corner(int index) const
    {
        const bool east = index == 1 || index == 2, north = index >= 2;
        return {west + (east ? size : 0), south + (north ? size : 0)};
    }
};

int ClampedLevel(int level)
{
    return std::clamp(level, 1, Shorelines::kLevels);
}

// Joins the segments that cross the bin's edge into closed dry areas: along a segment,
// then counter-clockwise along the edge, past corners, to the next segment's entry,
// until the walk is back at its first segment. An area touching sea, land or a lake
// is land; one that only touches an island in a lake or its pond is such an island.
void AddEdgeAreas(const Bin& bin, std::array<QPainterPath, Shorelines::kLevels>& levels)
{
    std::vector<std::size_t> crossing;
    for (std::size_t i = 0; i < bin.segments.size(); ++i)
        if (bin.segments[i].entry != kInsideBin)
            crossing.push_back(i);
    std::vector<bool> used(bin.segments.size(), false);
    for (const std::size_t first : crossing) {
        if (used[first])
            continue;
        used[first] = true;
        QPolygonF area = bin.segments[first].points;
        int lowest = bin.segments[first].level;
        int at = bin.segments[first].exitAt;
        // Each round takes one more segment: a damaged bin cannot make the walk endless.
        for (std::size_t round = 0; round <= crossing.size(); ++round) {
            std::size_t next = first;
            int distance = CounterClockwise(at, bin.segments[first].entryAt);
            for (const std::size_t candidate : crossing) {
                const int d = CounterClockwise(at, bin.segments[candidate].entryAt);
                if (!used[candidate] && d < distance) {
                    next = candidate;
                    distance = d;
                }
            }
            // The corners passed on the way, in the order of the walk; corner k lies at
            // k * kMaxOffset along the edge: south-east, north-east, north-west, south-west.
            for (int k = at / kMaxOffset + 1, end = k + 4; k < end; ++k) {
                const int past = CounterClockwise(at, (k * kMaxOffset) % kPerimeter);
                if (past == 0 || past >= distance)
                    continue;
                area << bin.corner(k % 4);
                lowest = std::min(lowest, bin.corners[std::size_t(k % 4)]);
            }
            if (next == first)
                break;
            used[next] = true;
            area << bin.segments[next].points;
            lowest = std::min(lowest, bin.segments[next].level);
            at = bin.segments[next].exitAt;
        }
        levels[lowest <= 2 ? 0 : 2].addPolygon(area);
        levels[lowest <= 2 ? 0 : 2].closeSubpath();
    }
}

void AddBin(const Bin& bin, std::array<QPainterPath, Shorelines::kLevels>& levels)
{
    const bool crosses =
        std::any_of(bin.segments.begin(), bin.segments.end(),
                    [](const Segment& segment) { return segment.entry != kInsideBin; });
    if (crosses) {
        AddEdgeAreas(bin, levels);
    } else if (bin.corners[0] > 0) {
        // Wholly inside one area: its level is that of any corner.
        levels[std::size_t(ClampedLevel(bin.corners[0]) - 1)].addRect(bin.west, bin.south, bin.size,
                                                                      bin.size);
    }
    for (const Segment& segment : bin.segments) {
        if (segment.entry != kInsideBin)
            continue;
        QPainterPath& path = levels[std::size_t(segment.level - 1)];
        path.addPolygon(segment.points);
        path.closeSubpath();
    }
}

}  // namespace

class ShoreFileReader {
public:
    static Shorelines read(const NetcdfFile& file)
    {
        const int binMinutes = ReadNumber(file, "Bin_size_in_minutes");
        const int binsPerRow = ReadNumber(file, "N_bins_in_360_longitude_range");
        const std::vector<int> firstSegment =
            ReadVariable<int>(file, "Id_of_first_segment_in_a_bin");
        const std::vector<short> cornerLevels =
            ReadVariable<short>(file, "Embedded_node_levels_in_a_bin");
        const std::vector<short> segmentCount = ReadVariable<short>(file, "N_segments_in_a_bin");
        const std::vector<int> segmentInfo =
            ReadVariable<int>(file, "Embedded_npts_levels_exit_entry_for_a_segment");
        const std::vector<int> firstPoint =
            ReadVariable<int>(file, "Id_of_first_point_in_a_segment");
        const std::vector<signed char> antarctic =
            ReadVariable<signed char>(file, "Embedded_ANT_flag");
        const std::vector<short> xs =
            ReadVariable<short>(file, "Relative_longitude_from_SW_corner_of_bin");
        const std::vector<short> ys =
            ReadVariable<short>(file, "Relative_latitude_from_SW_corner_of_bin");
        const std::size_t bins = firstSegment.size();
        if (cornerLevels.size() != bins || segmentCount.size() != bins
            || firstPoint.size() != segmentInfo.size() || antarctic.size() != segmentInfo.size()
            || xs.size() != ys.size() || 360 * 60 % binMinutes != 0
            || binsPerRow * binMinutes != 360 * 60)
            throw FileError("the sizes of its lists do not agree");

        Shorelines shorelines;
        const double size = binMinutes / 60.0;
        for (std::size_t b = 0; b < bins; ++b) {
            Bin bin;
            bin.size = size;
            bin.west = double(b % std::size_t(binsPerRow)) * size;
            if (bin.west >= 180)
                bin.west -= 360;
            bin.south = 90 - double(b / std::size_t(binsPerRow) + 1) * size;
            const auto packed = std::uint16_t(cornerLevels[b]);
            bin.corners = {(packed >> 9) & 7, (packed >> 6) & 7, (packed >> 3) & 7, packed & 7};
            const std::size_t first = std::size_t(firstSegment[b]),
                              count = std::size_t(segmentCount[b]);
            if (firstSegment[b] < 0 || segmentCount[b] < 0 || first + count > segmentInfo.size())
                throw FileError("a bin's segments lie beyond the list of segments");
            for (std::size_t s = first; s < first + count; ++s) {
                const auto info = std::uint32_t(segmentInfo[s]);
                int level = int(info >> 6) & 7;
                if (level == kGroundingLineLevel)
                    continue;
                if (antarctic[s] != 0)
                    level = 1;
                Segment segment{ClampedLevel(level), int(info >> 3) & 7, int(info) & 7, 0, 0, {}};
                const std::size_t start = std::size_t(firstPoint[s]), points = info >> 9;
                if (firstPoint[s] < 0 || points == 0 || start + points > xs.size()
                    || segment.entry > kInsideBin || segment.exit > kInsideBin)
                    throw FileError("a segment lies beyond the list of points");
                segment.points.reserve(qsizetype(points));
                for (std::size_t p = start; p < start + points; ++p)
                    segment.points << QPointF(bin.west + std::uint16_t(xs[p]) * size / kMaxOffset,
                                              bin.south + std::uint16_t(ys[p]) * size / kMaxOffset);
                if (segment.entry != kInsideBin) {
                    const std::size_t last = start + points - 1;
                    segment.entryAt = EdgePosition(segment.entry, std::uint16_t(xs[start]),
                                                   std::uint16_t(ys[start]));
                    segment.exitAt = EdgePosition(segment.exit, std::uint16_t(xs[last]),
                                                  std::uint16_t(ys[last]));
                }
                shorelines.m_pointCount += int(points);
                bin.segments.push_back(std::move(segment));
            }
            ShoreBin drawn{QRectF(bin.west, bin.south, size, size), {}, {}};
            AddBin(bin, drawn.levels);
            for (const Segment& segment : bin.segments) {
                drawn.coast.addPolygon(segment.points);
                if (segment.entry == kInsideBin)
                    drawn.coast.closeSubpath();
            }
            if (std::any_of(drawn.levels.begin(), drawn.levels.end(),
                            [](const QPainterPath& path) { return !path.isEmpty(); })) {
                for (QPainterPath& path : drawn.levels)
                    path.setFillRule(Qt::WindingFill);
                shorelines.m_bins.push_back(std::move(drawn));
            }
        }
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
        break;
    }
    return "binned_GSHHS_i.nc";
}

Shorelines::ReadResult Shorelines::read(const std::string& path)
{
    const NetcdfFile file(path);
    if (file.status() != NC_NOERR)
        return {std::nullopt, "cannot read " + path + ": " + nc_strerror(file.status())};
    try {
        return {ShoreFileReader::read(file), {}};
    } catch (const FileError& error) {
        return {std::nullopt, path + " is no GSHHG shoreline file: " + error.what()};
    }
}

Shorelines::Surface Shorelines::surfaceAt(double latitude, double longitude) const
{
    const QPointF point(longitude, latitude);
    int highest = 0;
    for (const ShoreBin& bin : m_bins) {
        if (!bin.degrees.contains(point))
            continue;
        for (int level = kLevels; level > highest; --level)
            if (bin.levels[std::size_t(level - 1)].contains(point))
                highest = level;
    }
    return highest % 2 == 1 ? Surface::Land : Surface::Water;
}
