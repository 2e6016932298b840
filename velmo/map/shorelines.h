#pragma once
// The GSHHG shorelines (Wessel and Smith) as Debian's gmt-gshhg-low, gmt-gshhg-high and
// gmt-gshhg-full ship them for GMT: binned netCDF files, read into filled areas on longitude and
// latitude, every point where the file puts it.
//
// The files document no format; their layout was learnt from GMT's own reader
// (src/gmt_shore.c of GenericMappingTools/gmt), not copied:
// - the world is cut into square bins of Bin_size_in_minutes, N_bins_in_360_longitude_range
//   to a row; bin b has its south-west corner at longitude (b % nx) * size and latitude
//   90 - (b / nx + 1) * size: rows run from the north, longitudes from 0 to 360;
// - Embedded_node_levels_in_a_bin packs the levels of the bin's corners, three bits each:
//   south-west at bit 9, south-east at 6, north-east at 3, north-west at 0;
// - a bin's segments are N_segments_in_a_bin from Id_of_first_segment_in_a_bin; a segment's
//   Embedded_npts_levels_exit_entry_for_a_segment holds its exit side in bits 0-2, its entry
//   side in bits 3-5, its level in bits 6-8, its number of points from bit 9; sides are 0 south,
//   1 east, 2 north, 3 west, 4 for a segment closed inside the bin;
// - points are unsigned 16-bit offsets from the south-west corner, 65535 being the bin's size;
// - levels: 0 sea, 1 land, 2 lake, 3 island in a lake, 4 pond on such an island; a segment
//   runs with the dry side on its left, so that a walk along it and on counter-clockwise
//   along the bin's edge encloses the dry part;
// - Antarctica comes twice: its ice line (segments flagged in Embedded_ANT_flag) and its
//   grounding line (level 6). We draw the ice line, as GMT does by default.

#include <QPainterPath>

#include <array>
#include <optional>
#include <string>
#include <vector>

// Coarsest first. GSHHG simplifies each from the full one, keeping features of about 25 km,
// 5 km, 1 km and 0.2 km; the full one is its source at about 1:250,000.
enum class ShoreResolution { Crude, Low, Intermediate, High, Full };
inline constexpr int kShoreResolutions = 5;

// "binned_GSHHS_c.nc", "binned_GSHHS_l.nc", "binned_GSHHS_i.nc", "binned_GSHHS_h.nc",
// "binned_GSHHS_f.nc".
std::string ShorelineFileName(ShoreResolution resolution);

// The areas of one bin in degrees: x the longitude from -180 to 180, y the latitude.
// Drawn in order of level, 1 to 4, odd levels as land and even ones as water, they
// make the bin's part of the map.
struct ShoreBin {
    QRectF degrees;
    std::array<QPainterPath, 4> levels;
    QPainterPath coast;  // the shore lines themselves, without the bin's edges that close the areas
};

class Shorelines {
public:
    enum class Surface { Water, Land };
    static constexpr int kLevels = 4;

    struct ReadResult;
    static ReadResult read(const std::string& path);

    // The bins that hold land or a shore; the others are open sea. Kept apart so
    // that a view draws only the bins it shows.
    const std::vector<ShoreBin>& bins() const { return m_bins; }
    // Those that meet the degrees: x the longitude from -180 to 180, y the latitude.
    std::vector<const ShoreBin*> binsMeeting(const QRectF& degrees) const;
    Surface surfaceAt(double latitude, double longitude) const;
    int pointCount() const { return m_pointCount; }

private:
    std::vector<ShoreBin> m_bins;
    int m_pointCount = 0;

    friend class ShoreFileReader;
};

struct Shorelines::ReadResult {
    std::optional<Shorelines> shorelines;
    std::string problem;  // why there are none, e.g. "cannot open …: No such file or directory"
};
