#pragma once
// The shorelines at each resolution, each file read when first needed and kept, and what is
// missing said once. The crude, low and intermediate files (Debian's gmt-gshhg-low) are read
// whole; the high and full ones (gmt-gshhg-high, gmt-gshhg-full), when installed, a bin at a
// time, for the places shown.

#include "velmo/map/shore_tiles.h"
#include "velmo/map/shorelines.h"

#include <QRectF>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Where Debian's packages put their files; VELMO_GSHHG_DIR overrides it.
std::string ShorelineFolder();

// The finest resolution worth drawing at this scale: a finer file only adds points
// closer together than a pixel.
ShoreResolution ResolutionFor(double pixelsPerDegree);

// The Debian package that ships the resolution's file.
const char* ShorePackage(ShoreResolution resolution);

// For the status line: "Shoreline: high (1:1M); finer: gmt-gshhg-full", the drawn resolution with
// its scale, and the package of the next finer one while the finest installed is not the full.
std::string ShorelineStatus(std::optional<ShoreResolution> drawn,
                            std::optional<ShoreResolution> finestInstalled);

class ShoreAtlas {
public:
    using Report = std::function<void(const std::string&)>;

    ShoreAtlas(std::string folder, Report report);
    ~ShoreAtlas();

    // The shorelines at this resolution, else at the finest coarser one there is, of those read
    // whole (at most intermediate); nullptr when there are none at all.
    const Shorelines* at(ShoreResolution resolution);

    // The bins that meet the degrees (x longitude, y latitude) at this resolution, else at the
    // finest coarser one installed; nothing when there are no shorelines at all.
    struct Shown {
        ShoreResolution resolution;
        std::vector<const ShoreBin*> bins;
    };
    std::optional<Shown> binsFor(ShoreResolution wanted, const QRectF& degrees);

    // Of the files there when the atlas was made.
    std::optional<ShoreResolution> finestInstalled() const { return m_finestInstalled; }

private:
    ShoreTiles* tiles(ShoreResolution resolution);

    std::string m_folder;
    Report m_report;
    std::optional<ShoreResolution> m_finestInstalled;
    std::array<std::unique_ptr<Shorelines>, 3> m_read;
    std::array<std::unique_ptr<ShoreTiles>, 2> m_tiles;
    std::array<bool, kShoreResolutions> m_tried{};
};
