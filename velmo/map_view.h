#pragma once
// A world map without coastlines, drawn by hand: a latitude/longitude grid, the
// reference parallels, and the most recent positions with their labels.

#include <QString>
#include <QWidget>

#include <deque>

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

    // Forgets the oldest position when the map holds its capacity.
    void addPosition(const PlottedPosition& position);
    const std::deque<PlottedPosition>& positions() const { return m_positions; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_capacity;
    std::deque<PlottedPosition> m_positions;
};

// The accessible description of the map: "3 positions; last: AB_CD at -34.25000, 123.45678".
QString DescribePositions(const std::deque<PlottedPosition>& positions);
