/*
 * A table model over a bounded list of requests, oldest first. append() counts the whole batch,
 * drops old rows from the front and adds the new ones at the end, with each change between the
 * begin and end calls that keep attached views in step. data() then works out each cell from the
 * stored request when a view asks, so no text is kept per cell.
 */
#include "velmo/requests/request_log.h"

#include "platform/text/escape_command.h"
#include "platform/text/windows1252.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <iterator>

RequestLog::RequestLog(int capacity, QObject* parent)
    : QAbstractTableModel(parent), m_capacity(qMax(1, capacity))
{ }

void RequestLog::append(const ReceivedRequest& request)
{
    append(std::vector<ReceivedRequest>{request});
}

void RequestLog::append(std::vector<ReceivedRequest> batch)
{
    if (batch.empty())
        return;
    // Counted before any request is skipped, so the totals can exceed the rows shown.
    m_receivedCount += int(batch.size());
    for (const ReceivedRequest& request : batch)
        m_refusedCount += !request.check.valid;
    // Of a batch larger than the bound, only its newest are ever shown.
    const auto skipped = batch.size() - std::min(batch.size(), std::size_t(m_capacity));
    // With a capacity of 100 and 90 rows held, a batch of 30 skips none and removes the 20 oldest.
    // A batch of 250 skips its first 150 and removes all 90, leaving room for exactly 100.
    const int excess = int(m_requests.size() + batch.size() - skipped) - m_capacity;
    if (excess > 0) {
        beginRemoveRows({}, 0, excess - 1);
        m_requests.erase(m_requests.begin(), m_requests.begin() + excess);
        endRemoveRows();
    }
    // Read after the removal, so that the new rows land at the end. The capacity is at least 1, so
    // at least one row is inserted and the range is never empty.
    const int row = int(m_requests.size());
    beginInsertRows({}, row, row + int(batch.size() - skipped) - 1);
    m_requests.insert(m_requests.end(), std::make_move_iterator(batch.begin() + skipped),
                      std::make_move_iterator(batch.end()));
    endInsertRows();
}

void RequestLog::setCapacity(int capacity)
{
    m_capacity = qMax(1, capacity);
    // A larger capacity removes nothing; a smaller one drops the oldest rows at once.
    const int excess = int(m_requests.size()) - m_capacity;
    if (excess <= 0)
        return;
    beginRemoveRows({}, 0, excess - 1);
    m_requests.erase(m_requests.begin(), m_requests.begin() + excess);
    endRemoveRows();
}

int RequestLog::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_requests.size());
}

int RequestLog::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RequestLog::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ReceivedRequest& request = at(index.row());
    const FrameCheck& check = request.check;
    if (role == Qt::ForegroundRole && index.column() == Verdict)
        return QBrush(check.valid ? QColor(0x1b, 0x6e, 0x20) : QColor(0xb7, 0x1c, 0x1c));
    if (role == Qt::ToolTipRole && index.column() == Time)
        return request.time.toString(Qt::ISODateWithMs);
    if (role == Qt::TextAlignmentRole
        && (index.column() == Latitude || index.column() == Longitude))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // Past this point a tooltip gets the same text as its cell; only the time column has its own,
    // above.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const bool hasPosition = HasPosition(request);
    // Null for a frame and for a refused record; the latter's row then shows the empty label and
    // category of its check.
    const TargetRecord* record =
        request.record && request.record->check.record ? &*request.record->check.record : nullptr;
    switch (index.column()) {
    case Time:
        return request.time.toString("HH:mm:ss");
    case Client:
        return QString::fromStdString(ClientName(request));
    case Verdict:
        return VerdictText(check);
    case Reason:
        return FromWindows1252(check.reason);
    // A record's row shows its identity where a frame's shows its label.
    case Label:
        return FromWindows1252(record ? record->identity : check.label);
    case Category:
        return FromWindows1252(record ? record->category : check.category);
    case Tag:
        return FromWindows1252(check.tag);
    case Latitude:
        // Blank when there is no position, as a record lacking a coordinate holds 0 in its check
        // and would read as 0.00000.
        return hasPosition ? QString::number(check.latitude, 'f', 5) : QString();
    case Longitude:
        return hasPosition ? QString::number(check.longitude, 'f', 5) : QString();
    case Bytes:
        return QString::fromStdString(DescribeBytes(request));
    case Command:
        // Escaped as on standard output, so that a request stays on one line.
        return FromWindows1252(EscapeCommand(request.command));
    }
    return {};
}

QVariant RequestLog::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The row numbers at the side come from the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time:
        return tr("Time");
    case Client:
        return tr("Client");
    case Verdict:
        return tr("Verdict");
    case Reason:
        return tr("Reason");
    case Label:
        return tr("Label");
    case Category:
        return tr("Category");
    case Tag:
        return tr("Tag");
    case Latitude:
        return tr("Latitude");
    case Longitude:
        return tr("Longitude");
    case Bytes:
        return tr("Bytes");
    case Command:
        return tr("Command");
    }
    return {};
}

// Going through RequestLog::tr keeps both texts in that class's translation context, though this
// is a free function.
QString VerdictText(const FrameCheck& check)
{
    return check.valid ? RequestLog::tr("Acknowledged") : RequestLog::tr("Not processed");
}
