#pragma once
// Velmo's window: the map of valid positions; below it, past a split that the user moves, in
// tabs on a row with the map's tools, the list of targets, one row each, with a search above it,
// and the list of received requests with a filter above it; and a status bar with the counts, cut
// short rather than wrapped, the place under the pointer, its range and bearing from the own ship,
// and the control that ends every conversation. A marker clicked selects its rows; a row selected
// selects and centres its marker.

#include "velmo/requests/received_request.h"
#include "velmo/targets/target_list_model.h"

#include <QElapsedTimer>
#include <QWidget>

#include <vector>

class MapView;
struct MarkerKey;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;
class QSortFilterProxyModel;
class QSplitter;
class QTableView;
class QTimer;
class RequestLog;
class TargetListFilter;

class ServerWindow : public QWidget {
    Q_OBJECT
public:
    explicit ServerWindow(QWidget* parent = nullptr);

    MapView* map() const { return m_map; }
    RequestLog* log() const { return m_log; }
    QTableView* table() const { return m_list; }
    QTableView* targetList() const { return m_targetList; }

    // The map takes the positions at once; the table and the status show the requests at
    // the next display frame, with every other that came meanwhile, in one insertion; while
    // requests keep coming, ten times a second.
    void showRequests(const std::vector<ReceivedRequest>& requests);
    void showRequest(const ReceivedRequest& request) { showRequests({request}); }
    void setConversationCount(int count);
    // Rows that the log did not take: counted, with the last reason, in the status.
    void showLogLoss(int rows, const QString& problem);

    // The window's size, the split between the map and the lists, the map's view and the bound
    // of the table's rows, kept between runs. A remembered size is cut to the screen the window
    // opens on; what cannot be read is left as it was, a bound that cannot be read is the usual
    // one.
    void saveSettings(QSettings& settings) const;
    void restoreSettings(const QSettings& settings);

signals:
    void endAllConversationsRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateStatus();
    void showPending();
    void resizeWithinScreen(QSize size);
    void saveLog();
    void saveMap(const QString& suffix);
    void selectRowsOf(const MarkerKey& key);
    void followSelectedRow();
    void followSelectedTarget();
    // Takes out the reports of targets that the map has let go.
    void showTargets(std::vector<TargetReport>& reports);

    MapView* m_map;
    RequestLog* m_log;
    QSortFilterProxyModel* m_filtered;
    QLineEdit* m_filter;
    QTableView* m_list;
    TargetListModel* m_targets;
    TargetListFilter* m_targetsShown;
    QLineEdit* m_targetSearch;
    QTableView* m_targetList;
    QTimer* m_ageClock;
    QSplitter* m_split;                // the map above, the lists below
    bool m_splitRestored = false;      // or made at the first show
    std::size_t m_droppedTargets = 0;  // the map's count when the list last followed it
    QLabel* m_status;
    QLabel* m_pointer;
    QLabel* m_pointerRange;  // from the own ship
    QPushButton* m_endAll;
    QTimer* m_nextFrame;
    QElapsedTimer m_sinceShown;  // since the table last took rows
    // Until the next display frame: the table's rows (a poke's records one row) and what the
    // target list is told.
    std::vector<ReceivedRequest> m_pendingRows;
    std::vector<TargetReport> m_pendingReports;
    // A batch's positions for the map, the space kept from batch to batch: under a flood each
    // is as large as the last, and memory taken afresh each time costs its pages again.
    std::vector<PlottedPosition> m_positions;
    int m_conversationCount = 0;
    int m_unloggedCount = 0;
    QString m_logProblem;
};
