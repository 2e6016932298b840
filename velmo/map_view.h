#pragma once
// The world map: land filled from the GSHHG shorelines when they are there, the
// graticule with its labels, the reference parallels, and the most recent
// positions with their labels.

#include "velmo/map_projection.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <deque>

class ShoreAtlas;

struct PlottedPosition {
    QString label;
    double latitude;
    double longitude;
};

class MapView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultCapacity = 200;

    explicit MapView(int capacity = kDefaultCapacity, QWidget* parent = nullptr);

    // Without an atlas the map shows its grid alone.
    void setShoreAtlas(ShoreAtlas* atlas);

    // Forgets the oldest position when the map holds its capacity.
    void addPosition(const PlottedPosition& position);
    const std::deque<PlottedPosition>& positions() const { return m_positions; }

    // What the map shows now, in widget coordinates.
    MapFrame frame() const;
    // The plate of the message shown while no position has come; empty otherwise.
    QRectF messageRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The land drawn once per frame and size, not at every repaint.
    const QPixmap& landLayer(const MapFrame& frame);

    int m_capacity;
    std::deque<PlottedPosition> m_positions;
    ShoreAtlas* m_atlas = nullptr;
    QPixmap m_land;
    QRectF m_landArea;
    qreal m_landRatio = 0;
};

// The accessible description of the map: "3 positions; last: AB_CD at -34.25000, 123.45678".
QString DescribePositions(const std::deque<PlottedPosition>& positions);
