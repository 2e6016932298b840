#pragma once
// Where the markers' labels go: each tries the places around its marker in turn and
// takes the first that lies inside the view, clear of every marker, every label
// placed before it and every obstacle; a label with no such place is hidden.

#include <QRectF>

#include <array>
#include <optional>
#include <vector>

struct LabelRequest {
    QPointF anchor;  // the marker's centre
    QSizeF size;     // the label's box
};

// Right, left, above right, below right, above left, below left, above, below.
std::array<QRectF, 8> LabelCandidates(const QPointF& anchor, double markerRadius,
                                      const QSizeF& size);

// requests: in order of priority, the most important first. Every marker is an
// obstacle to every label, its own too.
std::vector<std::optional<QRectF>> PlaceLabels(const std::vector<LabelRequest>& requests,
                                               double markerRadius, const QRectF& view,
                                               const std::vector<QRectF>& obstacles = {});
