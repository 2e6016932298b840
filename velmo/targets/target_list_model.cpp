/*
 * Keeps the targets' latest reports as table rows, and a proxy sorts and searches them. A batch of
 * reports is merged into existing rows or gathered as new ones, and views are told of the changes
 * in as few signals as the runs of rows allow. The sort value is the common source for ordering
 * and for the text of the numeric columns, with an invalid value standing for an empty cell. Row
 * numbers are looked up by key in a map that has to match the row vector.
 */
#include "velmo/targets/target_list_model.h"

#include "velmo/map/map_view.h"
#include "velmo/map/range_measure.h"

#include <algorithm>

namespace {

QString Degrees(double value, int decimals)
{
    return QStringLiteral("%1°").arg(value, 0, 'f', decimals);
}

}  // namespace

QString ShortAgeText(qint64 seconds)
{
    seconds = std::max<qint64>(0, seconds);
    // Each limit belongs to the next unit: 59 s stays "59 s", 3599 s reads "59 min" and 3600 s
    // reads "1 h".
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(seconds / 60);
    if (seconds < 86400)
        return QStringLiteral("%1 h").arg(seconds / 3600);
    return QStringLiteral("%1 d").arg(seconds / 86400);
}

TargetListModel::TargetListModel(QObject* parent) : QAbstractTableModel(parent) { }

namespace {

// The report taken into the row; names and types come with a vessel's static data, not with
// each position, and stay.
void Merge(TargetReport& row, const TargetReport& report)
{
    // Name and type are chosen before the assignment overwrites the row. Speed, course and heading
    // are not kept: a report without them empties their cells.
    const QString name = report.name.isEmpty() ? row.name : report.name;
    const QString type = report.type.isEmpty() ? row.type : report.type;
    row = report;
    row.name = name;
    row.type = type;
}

}  // namespace

void TargetListModel::update(const std::vector<TargetReport>& reports)
{
    bool ownMoved = false;
    // The batch's new targets, added at the end in one insertion: a view and a sorting proxy
    // then place them once, not once each.
    std::vector<TargetReport> added;
    std::unordered_map<MarkerKey, std::size_t> addedAt;
    std::vector<int> changed;
    for (const TargetReport& report : reports) {
        // Range and bearing in every row are measured from the own ship, so a new one, or any
        // report of the present one, calls for their refresh. A later report without the mark does
        // not end its role; only another marked target or its removal does.
        if (report.ownShip && m_ownShip != report.key) {
            m_ownShip = report.key;
            ownMoved = true;
        } else if (m_ownShip == report.key) {
            ownMoved = true;
        }
        if (const auto found = m_rowOf.find(report.key); found != m_rowOf.end()) {
            Merge(m_rows[found->second], report);
            changed.push_back(found->second);
        } else if (const auto pending = addedAt.find(report.key); pending != addedAt.end()) {
            Merge(added[pending->second], report);
        } else {
            // The target has no row yet, so its place in the batch is noted, and a second report
            // of it in the same batch merges there instead of making a second row.
            addedAt.emplace(report.key, added.size());
            added.push_back(report);
        }
    }
    // Each run of neighbouring rows changed in one signal, each row once however often its
    // target reported.
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    // With rows 2, 3, 4 and 7 changed, this emits one signal for 2 to 4 and one for 7.
    for (std::size_t first = 0, last = 0; first < changed.size(); first = ++last) {
        while (last + 1 < changed.size() && changed[last + 1] == changed[last] + 1)
            ++last;
        emit dataChanged(index(changed[first], 0), index(changed[last], ColumnCount - 1));
    }
    if (!added.empty()) {
        const int first = rowCount();
        // Qt takes the last row as included, hence the - 1: three rows added to a list of ten are
        // rows 10 to 12.
        beginInsertRows({}, first, first + int(added.size()) - 1);
        for (TargetReport& report : added) {
            m_rowOf.emplace(report.key, int(m_rows.size()));
            m_rows.push_back(std::move(report));
        }
        endInsertRows();
    }
    if (ownMoved && !m_rows.empty())
        emit dataChanged(index(0, Range), index(rowCount() - 1, Bearing));
}

void TargetListModel::removeIf(const std::function<bool(const MarkerKey&)>& gone)
{
    bool removed = false;
    // Each run of neighbouring rows in one removal: the map makes room by dropping its longest
    // lost targets, the rows first added, many in a row.
    for (int last = rowCount() - 1; last >= 0; --last) {
        // Going from the end backwards, a removal leaves the numbers of the rows still to be
        // tested unchanged. If rows 1, 2 and 4 of six are gone, row 4 is removed first and then
        // rows 1 to 2.
        if (!gone(m_rows[last].key))
            continue;
        int first = last;
        while (first > 0 && gone(m_rows[first - 1].key))
            --first;
        beginRemoveRows({}, first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        removed = true;
        last = first;
    }
    if (!removed)
        return;
    // Rows behind a removed run have moved up, so the row numbers are all written anew.
    m_rowOf.clear();
    for (int row = 0; row < rowCount(); ++row)
        m_rowOf.emplace(m_rows[row].key, row);
    // Without an own ship there is nothing to measure from, and the range and bearing cells left
    // become empty.
    if (m_ownShip && !m_rowOf.contains(*m_ownShip)) {
        m_ownShip.reset();
        if (!m_rows.empty())
            emit dataChanged(index(0, Range), index(rowCount() - 1, Bearing));
    }
}

void TargetListModel::setNow(const QDateTime& now)
{
    m_now = now;
    // An empty list has no last row to name in the signal.
    if (!m_rows.empty())
        emit dataChanged(index(0, Age), index(rowCount() - 1, Age));
}

int TargetListModel::rowOf(const MarkerKey& key) const
{
    const auto found = m_rowOf.find(key);
    return found == m_rowOf.end() ? -1 : found->second;
}

int TargetListModel::rowCount(const QModelIndex& parent) const
{
    // Cells of a table have no children, so Qt expects 0 for a valid parent.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TargetListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const TargetReport* TargetListModel::ownShip() const
{
    return m_ownShip ? &m_rows[m_rowOf.at(*m_ownShip)] : nullptr;
}

QVariant TargetListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TargetReport& row = m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return display(row, index.column());
    if (role == kSortRole)
        return sortValue(row, index.column());
    // This relies on the enum's order, with the text columns Name, Identity and Type before Speed;
    // Position is text too.
    if (role == Qt::TextAlignmentRole && index.column() >= Speed && index.column() != Position)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TargetListModel::sortValue(const TargetReport& row, int column) const
{
    const auto number = [](const std::optional<double>& value) {
        return value ? QVariant(*value) : QVariant();
    };
    const auto fromOwn = [this, &row]() -> std::optional<RangeBearing> {
        const TargetReport* own = ownShip();
        // The own ship has no range to itself. It is told by address, so row has to be a reference
        // into m_rows, as data() passes it, and not a copy.
        if (!own || own == &row)
            return std::nullopt;
        return RangeAndBearing(own->latitude, own->longitude, row.latitude, row.longitude);
    };
    switch (column) {
    case Speed:
        return number(row.speed);
    case Course:
        return number(row.course);
    case Heading:
        return number(row.heading);
    case Position:
        // Positions sort by latitude alone; the longitude plays no part.
        return row.latitude;
    case Age:
        // Negative when the report was received after m_now; such an age sorts below 0 although it
        // is shown as "0 s".
        return m_now.isValid() ? QVariant(row.received.secsTo(m_now)) : QVariant();
    case Range: {
        const std::optional<RangeBearing> measured = fromOwn();
        return measured ? QVariant(measured->range) : QVariant();
    }
    case Bearing: {
        const std::optional<RangeBearing> measured = fromOwn();
        return measured ? QVariant(measured->bearing) : QVariant();
    }
    default: {
        // Name, Identity and Type sort by their shown text. display() answers these in its first
        // switch without coming back here; a new column that neither function handles itself would
        // make the two call each other without end.
        const QString text = display(row, column).toString();
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    }
}

QVariant TargetListModel::display(const TargetReport& row, int column) const
{
    switch (column) {
    case Name:
        return row.name;
    case Identity:
        // Only a key of the identity kind has its text shown; for other kinds the cell is empty.
        return row.key.kind == MarkerKey::Kind::Identity ? row.key.text : QString();
    case Type:
        return row.type;
    case Position:
        return PositionText(row.latitude, row.longitude);
    default:
        break;
    }
    // The other columns format the value they sort by, so a cell is empty in the list exactly when
    // it sorts as empty.
    const QVariant sorted = sortValue(row, column);
    if (!sorted.isValid())
        return QString();
    if (column == Age)
        return ShortAgeText(sorted.toLongLong());
    const double value = sorted.toDouble();
    switch (column) {
    case Speed:
        return QStringLiteral("%1 kn").arg(value, 0, 'f', 1);
    case Course:
        return Degrees(value, 1);
    case Heading:
        return Degrees(value, 0);
    case Range:
        return RangeText(value);
    case Bearing:
        return BearingText(value);
    default:
        return {};
    }
}

QVariant TargetListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Name:
        return tr("Name");
    case Identity:
        return tr("Identity");
    case Type:
        return tr("Type");
    case Speed:
        return tr("Speed");
    case Course:
        return tr("Course");
    case Heading:
        return tr("Heading");
    case Position:
        return tr("Position");
    case Age:
        return tr("Age");
    case Range:
        return tr("Range");
    case Bearing:
        return tr("Bearing");
    default:
        return {};
    }
}

TargetListFilter::TargetListFilter(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortRole(TargetListModel::kSortRole);
    setSortCaseSensitivity(Qt::CaseInsensitive);
    // Rows are sorted and filtered again as the source model's data changes, not only on request.
    setDynamicSortFilter(true);
}

void TargetListFilter::setSearch(const QString& text)
{
    m_search = text.trimmed();
    // The search bears on which rows are kept and not on their order, so only the row filter is
    // run again.
    invalidateRowsFilter();
}

bool TargetListFilter::filterAcceptsRow(int row, const QModelIndex& parent) const
{
    // The text was trimmed, so a search of blanks alone keeps every row.
    if (m_search.isEmpty())
        return true;
    for (const int column : {TargetListModel::Name, TargetListModel::Identity})
        if (sourceModel()
                ->index(row, column, parent)
                .data()
                .toString()
                .contains(m_search, Qt::CaseInsensitive))
            return true;
    return false;
}

// For a descending order the proxy asks with the sides exchanged. An empty value therefore counts
// as the greatest when ascending and as the least when descending, which puts it last both times.
bool TargetListFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    // Each value once: the proxy compares whenever it places a row, a flood's new rows by the
    // thousand.
    const QVariant leftValue = left.data(sortRole()), rightValue = right.data(sortRole());
    // Sorted by speed, the fastest come first and the ships of no known speed after them.
    if (leftValue.isValid() != rightValue.isValid())
        return sortOrder() == Qt::AscendingOrder ? leftValue.isValid() : rightValue.isValid();
    // Both are empty here. Neither may come before the other, or the sort would get contradictory
    // answers.
    if (!leftValue.isValid())
        return false;
    if (leftValue.typeId() == QMetaType::QString && rightValue.typeId() == QMetaType::QString)
        return QString::compare(leftValue.toString(), rightValue.toString(), sortCaseSensitivity())
               < 0;
    return QVariant::compare(leftValue, rightValue) == QPartialOrdering::Less;
}
