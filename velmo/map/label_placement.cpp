/*
 * Chooses a box for each label greedily, in the order of the requests. PlaceLabels first fills a
 * BoxIndex with the obstacles and all markers, then tests each request's LabelCandidates against
 * the view, the index and, through Covers, the track. A chosen box joins the index, so later
 * labels give way to earlier ones. The result has one entry per request at the same position,
 * empty for a hidden label.
 */
#include "velmo/map/label_placement.h"

#include <QLineF>

#include <cmath>
#include <unordered_map>

namespace {

constexpr double kSpacing = 2;  // between a label and its marker

// The boxes taken so far, found by the cells of a coarse grid that they cover, so
// that a test of a candidate looks at its neighbours only.
class BoxIndex {
public:
    explicit BoxIndex(double cell) : m_cell(cell) { }

    void insert(const QRectF& box)
    {
        const std::size_t index = m_boxes.size();
        m_boxes.push_back(box);
        forCells(box, [&](long long key) {
            // An index stays valid when m_boxes grows and moves its boxes; a pointer would not.
            m_cells[key].push_back(index);
            return false;
        });
    }
    bool intersects(const QRectF& box) const
    {
        return forCells(box, [&](long long key) {
            const auto found = m_cells.find(key);
            if (found == m_cells.end())
                return false;
            for (const std::size_t index : found->second)
                if (m_boxes[index].intersects(box))
                    return true;
            return false;
        });
    }

private:
    // Visits the cells the box touches, row by row, until visit returns true. With cells of 40, a
    // box from x 30 to 90 and y 10 to 30 touches columns 0 to 2 of row 0.
    template<typename Visit> bool forCells(const QRectF& box, Visit visit) const
    {
        const long long left = std::llround(std::floor(box.left() / m_cell)),
                        right = std::llround(std::floor(box.right() / m_cell)),
                        top = std::llround(std::floor(box.top() / m_cell)),
                        bottom = std::llround(std::floor(box.bottom() / m_cell));
        // Row and column are packed into one key. Two cells that shared a key would cost extra
        // tests but give no wrong answer, as intersects compares the boxes themselves.
        for (long long y = top; y <= bottom; ++y)
            for (long long x = left; x <= right; ++x)
                if (visit(y * 1'000'003 + x))
                    return true;
        return false;
    }

    double m_cell;
    std::vector<QRectF> m_boxes;
    std::unordered_map<long long, std::vector<std::size_t>> m_cells;
};

bool Covers(const QRectF& box, const QPointF& anchor, const std::vector<QPointF>& track)
{
    QPointF from = anchor;
    for (const QPointF& to : track) {
        const QLineF segment(from, to);
        // Catches a segment that lies wholly within the box and so crosses none of its edges.
        if (box.contains(to))
            return true;
        for (const QLineF& edge :
             {QLineF(box.topLeft(), box.topRight()), QLineF(box.topRight(), box.bottomRight()),
              QLineF(box.bottomRight(), box.bottomLeft()), QLineF(box.bottomLeft(), box.topLeft())})
            if (segment.intersects(edge) == QLineF::BoundedIntersection)
                return true;
        from = to;
    }
    return false;
}

}  // namespace

std::array<QRectF, 8> LabelCandidates(const QPointF& anchor, double markerRadius,
                                      const QSizeF& size)
{
    // For an anchor at (100, 100), a radius of 6 and a label of 40 by 10, the gap is 8: the right
    // box starts at x 108, the left one at x 52, both at y 95.
    const double gap = markerRadius + kSpacing, w = size.width(), h = size.height();
    const double x = anchor.x(), y = anchor.y();
    return {QRectF(x + gap, y - h / 2, w, h),       QRectF(x - gap - w, y - h / 2, w, h),
            QRectF(x + gap, y - gap - h, w, h),     QRectF(x + gap, y + gap, w, h),
            QRectF(x - gap - w, y - gap - h, w, h), QRectF(x - gap - w, y + gap, w, h),
            QRectF(x - w / 2, y - gap - h, w, h),   QRectF(x - w / 2, y + gap, w, h)};
}

std::vector<std::optional<QRectF>> PlaceLabels(const std::vector<LabelRequest>& requests,
                                               double markerRadius, const QRectF& view,
                                               const std::vector<QRectF>& obstacles)
{
    // No label is wider or higher than a cell, so a candidate touches at most four. The cell is a
    // divisor and must be above zero.
    double cell = 4 * markerRadius;
    for (const LabelRequest& request : requests)
        cell = std::max({cell, request.size.width(), request.size.height()});
    BoxIndex taken(cell);
    for (const QRectF& obstacle : obstacles)
        taken.insert(obstacle);
    const QSizeF marker(2 * markerRadius, 2 * markerRadius);
    // All markers go in before the first label is placed, so that a label also avoids the markers
    // of later requests.
    for (const LabelRequest& request : requests)
        taken.insert(QRectF(request.anchor - QPointF(markerRadius, markerRadius), marker));

    std::vector<std::optional<QRectF>> placed(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const LabelRequest& request = requests[i];
        const auto candidates = LabelCandidates(request.anchor, markerRadius, request.size);
        // The first free place clear of the track, else the first free place.
        for (const QRectF& candidate : candidates) {
            if (!view.contains(candidate) || taken.intersects(candidate))
                continue;
            if (!Covers(candidate, request.anchor, request.track)) {
                placed[i] = candidate;
                break;
            }
            // Only the first such place is kept, and a later candidate clear of the track replaces
            // it.
            if (!placed[i])
                placed[i] = candidate;
        }
        if (placed[i])
            taken.insert(*placed[i]);
    }
    return placed;
}
