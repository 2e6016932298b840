#pragma once
// The shorelines of one of the finer GSHHG files, read a bin at a time when a view first shows
// it: the full file holds ten million points (read whole, 650 MiB and half a second), of which
// a harbour's view shows a few thousand. The bins read are kept; once they hold more than
// kKeptPoints, those that the view does not show go.

#include "velmo/map/shore_file.h"
#include "velmo/map/shorelines.h"

#include <QRectF>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class ShoreTiles {
public:
    static constexpr std::size_t kKeptPoints = 2'000'000;

    struct OpenResult;
    static OpenResult open(const std::string& path);

    // The bins with land or a shore that meet the degrees: x the longitude from -180 to 180,
    // y the latitude. A bin that cannot be read is left out, and said once by problem().
    std::vector<const ShoreBin*> binsMeeting(const QRectF& degrees);
    // What went wrong since it was last asked; empty when nothing did.
    std::string takeProblem();
    std::size_t keptPoints() const { return m_keptPoints; }

private:
    ShoreTiles(std::string path, std::unique_ptr<NetcdfFile> file, ShoreIndex index);
    const std::optional<ShoreBin>& bin(std::size_t b);

    std::string m_path;
    std::unique_ptr<NetcdfFile> m_file;
    ShoreIndex m_index;
    std::unordered_map<std::size_t, std::optional<ShoreBin>> m_bins;
    std::size_t m_keptPoints = 0;
    std::string m_problem;
};

struct ShoreTiles::OpenResult {
    std::unique_ptr<ShoreTiles> tiles;
    std::string problem;  // why there are none
};
