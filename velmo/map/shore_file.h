#pragma once
// The reading of one GSHHG shoreline file, shared by the whole reading of the coarser files
// and the reading a bin at a time of the finer ones (shorelines.h describes the format).

#include "velmo/map/shorelines.h"

#include <QRectF>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct ShoreFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An open netCDF file, closed when it goes.
class NetcdfFile {
public:
    explicit NetcdfFile(const std::string& path);
    ~NetcdfFile();
    NetcdfFile(const NetcdfFile&) = delete;
    NetcdfFile& operator=(const NetcdfFile&) = delete;

    bool opened() const;
    int status() const { return m_status; }
    int id() const { return m_id; }

private:
    int m_id = -1;
    int m_status;
};

// "cannot read PATH: REASON" for a file that did not open.
std::string CannotRead(const std::string& path, int status);

// Everything of a file but its points: which segments each bin holds, and where their points lie.
struct ShoreIndex {
    int binMinutes = 0, binsPerRow = 0;
    std::vector<int> firstSegment;
    std::vector<short> cornerLevels, segmentCount;
    std::vector<int> segmentInfo, firstPoint;
    std::vector<signed char> antarctic;
    std::size_t pointCount = 0;

    std::size_t binCount() const { return firstSegment.size(); }
    double binDegrees() const { return binMinutes / 60.0; }
    // Bin b's square: x the longitude from -180 to 180, y the latitude.
    QRectF degreesOf(std::size_t b) const;
    // The points of bin b's segments, [first, end) in the lists of points.
    std::pair<std::size_t, std::size_t> pointsOf(std::size_t b) const;
};

// Throws ShoreFileError when the file is not one of shorelines.
ShoreIndex ReadShoreIndex(const NetcdfFile& file);

// The lists of points, from the point `first` on: all of them, or `count`.
struct ShorePoints {
    std::size_t first = 0;
    std::vector<short> xs, ys;
};
ShorePoints ReadShorePoints(const NetcdfFile& file, std::size_t first, std::size_t count);

// Bin b's areas and coast, from points that hold the bin's; nothing for open sea. Throws
// ShoreFileError for a bin whose segments lie beyond the lists.
std::optional<ShoreBin> ReadShoreBin(const ShoreIndex& index, std::size_t b,
                                     const ShorePoints& points, int& pointCount);
