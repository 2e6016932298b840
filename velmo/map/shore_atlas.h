#pragma once
// The shorelines at each resolution, each file read once, when first needed, and
// what is missing said once.

#include "velmo/map/shorelines.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

// Where Debian's gmt-gshhg-low puts its files; VELMO_GSHHG_DIR overrides it.
std::string ShorelineFolder();

// The finest resolution worth drawing at this scale: a finer file only adds points
// closer together than a pixel.
ShoreResolution ResolutionFor(double pixelsPerDegree);

class ShoreAtlas {
public:
    using Report = std::function<void(const std::string&)>;

    ShoreAtlas(std::string folder, Report report);

    // The shorelines at this resolution, else at the finest coarser one there is;
    // nullptr when there are none at all.
    const Shorelines* at(ShoreResolution resolution);

private:
    std::string m_folder;
    Report m_report;
    std::array<std::unique_ptr<Shorelines>, 3> m_read;
    std::array<bool, 3> m_tried{};
};
