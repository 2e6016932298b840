/*
 * Reads the bins of one shoreline file when a view first needs them and keeps them in m_bins.
 * binsMeeting finds the bins in view and gets each from bin(), which reads it if it is not kept.
 * m_keptPoints counts the points of the kept bins; once it passes kKeptPoints, the next
 * binsMeeting drops those out of view, so pointers from an earlier call may then dangle.
 */
#include "velmo/map/shore_tiles.h"

#include <algorithm>
#include <cmath>
#include <utility>

ShoreTiles::OpenResult ShoreTiles::open(const std::string& path)
{
    auto file = std::make_unique<NetcdfFile>(path);
    if (!file->opened())
        return {nullptr, CannotRead(path, file->status())};
    try {
        ShoreIndex index = ReadShoreIndex(*file);
        return {
            std::unique_ptr<ShoreTiles>(new ShoreTiles(path, std::move(file), std::move(index))),
            {}};
    } catch (const ShoreFileError& error) {
        return {nullptr, path + " is no GSHHG shoreline file: " + error.what()};
    }
}

ShoreTiles::ShoreTiles(std::string path, std::unique_ptr<NetcdfFile> file, ShoreIndex index)
    : m_path(std::move(path)), m_file(std::move(file)), m_index(std::move(index))
{ }

std::vector<const ShoreBin*> ShoreTiles::binsMeeting(const QRectF& degrees)
{
    const auto perRow = std::size_t(m_index.binsPerRow);
    const std::size_t rows = m_index.binCount() / perRow;
    // Dropping happens only here, before any pointer of this call is collected. Bins in view stay
    // even above the limit.
    if (m_keptPoints > kKeptPoints) {
        for (auto it = m_bins.begin(); it != m_bins.end();) {
            if (m_index.degreesOf(it->first).intersects(degrees)) {
                ++it;
                continue;
            }
            // The same range that bin() added, so the count stays exact.
            const auto [first, end] = m_index.pointsOf(it->first);
            m_keptPoints -= end - first;
            it = m_bins.erase(it);
        }
    }
    // Rows from the north, columns from longitude 0 eastwards.
    const double size = m_index.binDegrees();
    const auto row = [&](double latitude) {
        return std::size_t(std::clamp(std::floor((90 - latitude) / size), 0.0, double(rows - 1)));
    };
    std::vector<const ShoreBin*> shown;
    // y is the latitude, so bottom() is the northern edge and gives the first row. With bins of 20
    // degrees, latitude 55 is row 1; -90 would be row 9 and is clamped to 8.
    for (std::size_t r = row(degrees.bottom()); r <= row(degrees.top()) && r < rows; ++r)
        for (std::size_t c = 0; c < perRow; ++c) {
            const std::size_t b = r * perRow + c;
            if (!m_index.degreesOf(b).intersects(degrees))
                continue;
            if (const std::optional<ShoreBin>& read = bin(b))
                shown.push_back(&*read);
        }
    return shown;
}

const std::optional<ShoreBin>& ShoreTiles::bin(std::size_t b)
{
    if (const auto found = m_bins.find(b); found != m_bins.end())
        return found->second;
    // Left empty for open sea and for a bin that fails, and kept all the same, so neither is read
    // again while it stays in m_bins.
    std::optional<ShoreBin> read;
    const auto [first, end] = m_index.pointsOf(b);
    try {
        int points = 0;
        read = ReadShoreBin(m_index, b, ReadShorePoints(*m_file, first, end - first), points);
    } catch (const ShoreFileError& error) {
        // Only the first problem is held until takeProblem collects it.
        if (m_problem.empty())
            m_problem = m_path + ": a bin cannot be read: " + error.what();
    }
    m_keptPoints += end - first;
    return m_bins.emplace(b, std::move(read)).first->second;
}

std::string ShoreTiles::takeProblem()
{
    return std::exchange(m_problem, {});
}
