#pragma once
// The target list: one row per target, as the map holds one marker per target, each row
// changed in place by every later report of its target. Ages count from Velmo's receive time;
// range and bearing are from the own ship, the target of the latest report marked as the
// sender's own, and empty while there is none.

#include "velmo/map/map_markers.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QSortFilterProxyModel>
#include <QString>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// What one frame or record told of its target.
struct TargetReport {
    MarkerKey key;
    QString name;  // a frame's label; a record's name, empty when not known
    QString type;  // a record's type, else its category or a frame's category
    std::optional<double> speed, course, heading;
    double latitude = 0, longitude = 0;
    QDateTime received;
    bool ownShip = false;
};

class TargetListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Name,
        Identity,
        Type,
        Speed,
        Course,
        Heading,
        Position,
        Age,
        Range,
        Bearing,
        ColumnCount
    };
    // The role that sorts: numbers as numbers, texts as texts; nothing for an empty cell.
    static constexpr int kSortRole = Qt::UserRole;

    explicit TargetListModel(QObject* parent = nullptr);

    // Each report changes its target's row, or adds one at the end.
    void update(const std::vector<TargetReport>& reports);
    // The rows of the targets that are gone from the map, taken out.
    void removeIf(const std::function<bool(const MarkerKey&)>& gone);
    // The time that ages count to; the age column changes with it.
    void setNow(const QDateTime& now);

    int rowOf(const MarkerKey& key) const;  // -1 for none
    const MarkerKey& keyAt(int row) const { return m_rows.at(row).key; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QVariant display(const TargetReport& row, int column) const;
    QVariant sortValue(const TargetReport& row, int column) const;
    const TargetReport* ownShip() const;

    std::vector<TargetReport> m_rows;
    std::unordered_map<MarkerKey, int> m_rowOf;
    std::optional<MarkerKey> m_ownShip;
    QDateTime m_now;
};

// The list's age, "12 s", "3 min", "2 h", "4 d": whole units, cut down, so that a row changes
// seldom (the tooltip gives it exactly: target_age.h); a time to come is "0 s".
QString ShortAgeText(qint64 seconds);

// The list as shown: sorted by kSortRole, empty cells last in either order, and keeping the rows
// whose name or identity holds the search's text, in any case.
class TargetListFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TargetListFilter(QObject* parent = nullptr);
    void setSearch(const QString& text);

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString m_search;
};
