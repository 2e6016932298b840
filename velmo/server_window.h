#pragma once
// Velmo's window: the map of valid positions, the list of received requests, the
// number of open conversations and the control that ends them all.

#include <QWidget>

class MapView;
class QLabel;
class QPushButton;
class QTableView;
class RequestLog;
struct ReceivedRequest;

class ServerWindow : public QWidget {
    Q_OBJECT
public:
    explicit ServerWindow(QWidget* parent = nullptr);

    MapView* map() const { return m_map; }
    RequestLog* log() const { return m_log; }

    void showRequest(const ReceivedRequest& request);
    void setConversationCount(int count);

signals:
    void endAllConversationsRequested();

private:
    void updateStatus();

    MapView* m_map;
    RequestLog* m_log;
    QTableView* m_list;
    QLabel* m_status;
    QPushButton* m_endAll;
    int m_conversationCount = 0;
};
