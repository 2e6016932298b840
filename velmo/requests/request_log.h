#pragma once
// The received requests as a table for a view: the newest last, at most a bound number kept.

#include "velmo/requests/received_request.h"

#include <QAbstractTableModel>

#include <deque>
#include <vector>

class RequestLog : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Time,
        Client,
        Verdict,
        Reason,
        Label,
        Category,
        Tag,
        Latitude,
        Longitude,
        Bytes,
        Command,
        ColumnCount
    };
    static constexpr int kDefaultCapacity = 100000;

    explicit RequestLog(int capacity = kDefaultCapacity, QObject* parent = nullptr);

    // Drops the oldest requests when the log is full; a batch is one insertion.
    void append(const ReceivedRequest& request);
    void append(std::vector<ReceivedRequest> batch);
    const ReceivedRequest& at(int row) const { return m_requests[std::size_t(row)]; }
    int capacity() const { return m_capacity; }
    // A smaller bound drops the oldest rows at once.
    void setCapacity(int capacity);
    // Counted over the whole run, not only over what is kept.
    int receivedCount() const { return m_receivedCount; }
    int refusedCount() const { return m_refusedCount; }
    int droppedCount() const { return m_receivedCount - int(m_requests.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    int m_capacity;
    int m_receivedCount = 0;
    int m_refusedCount = 0;
    std::deque<ReceivedRequest> m_requests;
};

// "Acknowledged" or "Not processed".
QString VerdictText(const FrameCheck& check);
