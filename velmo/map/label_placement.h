#pragma once
// Where the markers' labels go: each tries the places around its marker in turn and
// takes the first that lies inside the view, clear of every marker, every label
// placed before it and every obstacle, and clear of its marker's recent track, so that
// the way a vessel came stays seen; only when no such place is left does it take one
// that covers the track. A label with no place at all is hidden.

#include <QRectF>

#include <array>
#include <optional>
#include <vector>

struct LabelRequest {
    QPointF anchor;  // the marker's centre
    QSizeF size;     // the label's box
    // Where the marker came from, the most recent first: its track is the line from the
    // anchor through these points.
    std::vector<QPointF> track = {};
};

// Right, left, above right, below right, above left, below left, above, below.
std::array<QRectF, 8> LabelCandidates(const QPointF& anchor, double markerRadius,
                                      const QSizeF& size);

// requests: in order of priority, the most important first. Every marker is an
// obstacle to every label, its own too.
std::vector<std::optional<QRectF>> PlaceLabels(const std::vector<LabelRequest>& requests,
                                               double markerRadius, const QRectF& view,
                                               const std::vector<QRectF>& obstacles = {});
