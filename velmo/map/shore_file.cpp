/*
 * Turns the packed lists of a GSHHG netCDF file into painter paths, one bin at a time.
 * ReadShoreIndex comes first and checks that the lists fit together; its pointsOf tells which
 * points ReadShorePoints must fetch for a bin, and ReadShoreBin unpacks the segments and has
 * AddBin build the filled areas. Failures in reading are thrown as ShoreFileError, but a file that
 * does not open only shows in opened(), which is to be asked before anything is read.
 */
#include "velmo/map/shore_file.h"

#include <netcdf.h>

#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cstdint>

// m_id is declared before m_status, so its -1 is in place before nc_open writes the id; the other
// way round the -1 would overwrite it.
NetcdfFile::NetcdfFile(const std::string& path) : m_status(nc_open(path.c_str(), NC_NOWRITE, &m_id))
{ }

NetcdfFile::~NetcdfFile()
{
    if (opened())
        nc_close(m_id);
}

bool NetcdfFile::opened() const
{
    return m_status == NC_NOERR;
}

std::string CannotRead(const std::string& path, int status)
{
    return "cannot read " + path + ": " + nc_strerror(status);
}

namespace {

constexpr int kMaxOffset = 65535;  // a point's offset at the bin's far edge
constexpr int kPerimeter =
    4 * kMaxOffset;            // positions along a bin's edge, from its south-west corner
constexpr int kInsideBin = 4;  // the side of a segment that stays inside its bin
// ReadShoreBin leaves out segments of this level.
constexpr int kGroundingLineLevel = 6;

void Check(int status, const char* name)
{
    if (status != NC_NOERR)
        throw ShoreFileError(std::string(name) + ": " + nc_strerror(status));
}

// These overloads let ReadVariable pick the netCDF call by its element type.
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

// The variable's id, checked to be a list; its length.
std::size_t ListLength(const NetcdfFile& file, const char* name, int& variable)
{
    int dimensions = 0, dimension = 0;
    std::size_t length = 0;
    Check(nc_inq_varid(file.id(), name, &variable), name);
    Check(nc_inq_varndims(file.id(), variable, &dimensions), name);
    // This must come before nc_inq_vardimid, which writes one id for each dimension and has room
    // for just one here.
    if (dimensions != 1)
        throw ShoreFileError(std::string(name) + " is not a list");
    Check(nc_inq_vardimid(file.id(), variable, &dimension), name);
    Check(nc_inq_dimlen(file.id(), dimension, &length), name);
    return length;
}

template<typename T> std::vector<T> ReadVariable(const NetcdfFile& file, const char* name)
{
    int variable = 0;
    const std::size_t length = ListLength(file, name, variable);
    std::vector<T> values(length);
    if (length > 0)
        Check(GetValues(file.id(), variable, values.data()), name);
    return values;
}

int ReadNumber(const NetcdfFile& file, const char* name)
{
    const std::vector<int> values = ReadVariable<int>(file, name);
    // Both numbers read this way serve as divisors later, so zero must not pass.
    if (values.size() != 1 || values[0] <= 0)
        throw ShoreFileError(std::string(name) + " is not one positive number");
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

// The remainder keeps the sign of to - from, hence the added perimeter: from 200000 to 10000 is
// -190000 + 262140 = 72140. Equal positions are 0 apart, not a whole round.
int CounterClockwise(int from, int to)
{
    return ((to - from) % kPerimeter + kPerimeter) % kPerimeter;
}

// A run of coast within one bin. entry and exit are sides as EdgePosition numbers them, or
// kInsideBin for a closed ring, whose edge positions stay 0 and mean nothing.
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

// Levels come from three bits, 0 to 7; clamped, level - 1 is a valid index into the level paths.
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
    // A segment bounds one area only, so once walked it neither starts nor joins another.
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
            // Returning to the first segment's entry is the default; an unused entry replaces it
            // only if it comes strictly sooner along the edge.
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
                // Only corners before the next entry belong to this step, and a corner the walk
                // already stands on (0) is not added again. A lone segment that leaves at 30000 on
                // the south side and enters at 95535 on the east has distance 65535: the
                // south-east corner, 35535 on, is added, the north-east one, 101070 on, is not.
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
        // Index 0 is level 1 and index 2 is level 3. An island in a lake needs the later level, or
        // the lake, painted as level 2, would cover it.
        levels[lowest <= 2 ? 0 : 2].addPolygon(area);
        levels[lowest <= 2 ? 0 : 2].closeSubpath();
    }
}

void AddBin(const Bin& bin, std::array<QPainterPath, Shorelines::kLevels>& levels)
{
    // Corner levels fill the whole square only when no segment crosses the edge; otherwise
    // AddEdgeAreas uses them as it passes the corners. A corner level of 0 is sea and adds
    // nothing, which is why corners are clamped here and not when read.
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

std::vector<short> ReadSlice(const NetcdfFile& file, const char* name, std::size_t first,
                             std::size_t count)
{
    int variable = 0;
    // ListLength also sets variable, which the read below needs.
    if (first + count > ListLength(file, name, variable))
        throw ShoreFileError(std::string(name) + " is shorter than its segments say");
    std::vector<short> values(count);
    if (count > 0)
        Check(nc_get_vara_short(file.id(), variable, &first, &count, values.data()), name);
    return values;
}

}  // namespace

std::pair<std::size_t, std::size_t> ShoreIndex::pointsOf(std::size_t b) const
{
    // Segments need not follow one another in the list of points, so the range spans them all: 20
    // points from 100 and 10 from 150 give [100, 160). Negative values count as 0 here;
    // ReadShoreBin rejects them. Without segments the result is [0, 0), so that end - first is 0.
    std::size_t first = SIZE_MAX, end = 0;
    const auto segments = std::size_t(std::max<short>(0, segmentCount[b]));
    for (std::size_t s = std::size_t(std::max(0, firstSegment[b])), last = s + segments;
         s < last && s < segmentInfo.size(); ++s) {
        const auto start = std::size_t(std::max(0, firstPoint[s]));
        first = std::min(first, start);
        end = std::max(end, start + (std::uint32_t(segmentInfo[s]) >> 9));
    }
    return first < end ? std::pair(first, end) : std::pair(std::size_t(0), std::size_t(0));
}

QRectF ShoreIndex::degreesOf(std::size_t b) const
{
    const double size = binDegrees();
    const auto perRow = std::size_t(binsPerRow);
    // Bins run eastwards from longitude 0 and rows southwards from 90. With bins of 20 degrees, 18
    // a row, bin 20 is column 2 of row 1: west 40, south 90 - 2 * 20 = 50. Column 9 starts at 180,
    // which becomes -180.
    double west = double(b % perRow) * size;
    if (west >= 180)
        west -= 360;
    return {west, 90 - double(b / perRow + 1) * size, size, size};
}

ShoreIndex ReadShoreIndex(const NetcdfFile& file)
{
    ShoreIndex index;
    index.binMinutes = ReadNumber(file, "Bin_size_in_minutes");
    index.binsPerRow = ReadNumber(file, "N_bins_in_360_longitude_range");
    index.firstSegment = ReadVariable<int>(file, "Id_of_first_segment_in_a_bin");
    index.cornerLevels = ReadVariable<short>(file, "Embedded_node_levels_in_a_bin");
    index.segmentCount = ReadVariable<short>(file, "N_segments_in_a_bin");
    index.segmentInfo = ReadVariable<int>(file, "Embedded_npts_levels_exit_entry_for_a_segment");
    index.firstPoint = ReadVariable<int>(file, "Id_of_first_point_in_a_segment");
    index.antarctic = ReadVariable<signed char>(file, "Embedded_ANT_flag");
    int variable = 0;
    index.pointCount = ListLength(file, "Relative_longitude_from_SW_corner_of_bin", variable);
    const std::size_t bins = index.binCount();
    // Later code uses one bin number for the first three lists and one segment number for the
    // others, so their lengths must match. A row of bins must also go round exactly: 18 bins of
    // 1200 minutes make 21600.
    if (index.cornerLevels.size() != bins || index.segmentCount.size() != bins
        || index.firstPoint.size() != index.segmentInfo.size()
        || index.antarctic.size() != index.segmentInfo.size()
        || index.pointCount != ListLength(file, "Relative_latitude_from_SW_corner_of_bin", variable)
        || 360 * 60 % index.binMinutes != 0 || index.binsPerRow * index.binMinutes != 360 * 60)
        throw ShoreFileError("the sizes of its lists do not agree");
    return index;
}

ShorePoints ReadShorePoints(const NetcdfFile& file, std::size_t first, std::size_t count)
{
    return {first, ReadSlice(file, "Relative_longitude_from_SW_corner_of_bin", first, count),
            ReadSlice(file, "Relative_latitude_from_SW_corner_of_bin", first, count)};
}

std::optional<ShoreBin> ReadShoreBin(const ShoreIndex& index, std::size_t b,
                                     const ShorePoints& points, int& pointCount)
{
    const double size = index.binDegrees();
    const QRectF degrees = index.degreesOf(b);
    Bin bin;
    bin.size = size;
    bin.west = degrees.left();
    bin.south = degrees.top();
    // Three bits a corner, the south-west one highest: 520 is 001 000 001 000, level 1 at
    // south-west and north-east, 0 at the others. The unsigned type keeps a negative short from
    // spreading its sign.
    const auto packed = std::uint16_t(index.cornerLevels[b]);
    bin.corners = {(packed >> 9) & 7, (packed >> 6) & 7, (packed >> 3) & 7, packed & 7};
    const std::size_t first = std::size_t(index.firstSegment[b]),
                      count = std::size_t(index.segmentCount[b]);
    if (index.firstSegment[b] < 0 || index.segmentCount[b] < 0
        || first + count > index.segmentInfo.size())
        throw ShoreFileError("a bin's segments lie beyond the list of segments");
    const std::vector<short>&xs = points.xs, &ys = points.ys;
    for (std::size_t s = first; s < first + count; ++s) {
        // From the lowest bit: three bits each of exit, entry and level, then the number of
        // points. 6218 = 12 * 512 + 1 * 64 + 1 * 8 + 2 is 12 points of level 1, in by the east
        // side and out by the north.
        const auto info = std::uint32_t(index.segmentInfo[s]);
        int level = int(info >> 6) & 7;
        if (level == kGroundingLineLevel)
            continue;
        // Antarctic coast counts as plain land whatever its level. This follows the test above,
        // since a level 6 set to 1 first would no longer be left out.
        if (index.antarctic[s] != 0)
            level = 1;
        Segment segment{ClampedLevel(level), int(info >> 3) & 7, int(info) & 7, 0, 0, {}};
        const std::size_t count = info >> 9;
        // The order matters: the start is compared with points.first before the subtraction, which
        // would otherwise wrap round. An empty segment is refused because it has no first or last
        // point to place on the edge.
        if (index.firstPoint[s] < 0 || count == 0 || std::size_t(index.firstPoint[s]) < points.first
            || std::size_t(index.firstPoint[s]) - points.first + count > xs.size()
            || segment.entry > kInsideBin || segment.exit > kInsideBin)
            throw ShoreFileError("a segment lies beyond the list of points");
        const std::size_t start = std::size_t(index.firstPoint[s]) - points.first;
        segment.points.reserve(qsizetype(count));
        // Offsets are unsigned values held in shorts: a stored -1 is 65535, the bin's far edge.
        for (std::size_t p = start; p < start + count; ++p)
            segment.points << QPointF(bin.west + std::uint16_t(xs[p]) * size / kMaxOffset,
                                      bin.south + std::uint16_t(ys[p]) * size / kMaxOffset);
        if (segment.entry != kInsideBin) {
            const std::size_t last = start + count - 1;
            segment.entryAt =
                EdgePosition(segment.entry, std::uint16_t(xs[start]), std::uint16_t(ys[start]));
            segment.exitAt =
                EdgePosition(segment.exit, std::uint16_t(xs[last]), std::uint16_t(ys[last]));
        }
        pointCount += int(count);
        bin.segments.push_back(std::move(segment));
    }
    ShoreBin drawn{degrees, {}, {}};
    AddBin(bin, drawn.levels);
    // Segments that cross the edge stay open here, so the outline never runs along the border
    // between bins, as the filled areas do.
    for (const Segment& segment : bin.segments) {
        drawn.coast.addPolygon(segment.points);
        if (segment.entry == kInsideBin)
            drawn.coast.closeSubpath();
    }
    if (std::none_of(drawn.levels.begin(), drawn.levels.end(),
                     [](const QPainterPath& path) { return !path.isEmpty(); }))
        return std::nullopt;
    // Under Qt's default odd-even rule, two overlapping areas of one level would leave a hole
    // where they overlap.
    for (QPainterPath& path : drawn.levels)
        path.setFillRule(Qt::WindingFill);
    return drawn;
}
