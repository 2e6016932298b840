/*
 * Builds the window and turns each received request into a row, a possible marker and a new status
 * line. Requests come in through showRequest, which appends to the log, the model behind the
 * table, and passes only valid ones to the map. The count of conversations comes in separately
 * through setConversationCount. Both end in updateStatus, which writes the whole status text anew
 * from the log's totals and the last count given.
 */
#include "velmo/server_window.h"

#include "velmo/map_view.h"
#include "velmo/received_request.h"
#include "velmo/request_log.h"
#include "platform/text/windows1252.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

ServerWindow::ServerWindow(QWidget* parent)
    : QWidget(parent),
      m_map(new MapView),
      m_log(new RequestLog(RequestLog::kDefaultCapacity, this)),
      m_list(new QTableView),
      m_status(new QLabel),
      m_endAll(new QPushButton(tr("End all conversations")))
{
    // No application display name is set anywhere: Qt would append it to the
    // window's _NET_WM_NAME, and clients find this window by its exact title.
    setWindowTitle(QStringLiteral("Velmo"));

    // The table reads its rows from the log, so appending to the log is all it takes to show a
    // request.
    m_list->setModel(m_log);
    m_list->setAccessibleName(tr("Received requests"));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAlternatingRowColors(true);
    m_list->setWordWrap(false);
    m_list->verticalHeader()->hide();
    // The row height comes from the vertical header even while it is hidden. With a font 15 pixels
    // high, rows are 21 and can go no lower than 19.
    const QFontMetrics metrics(m_list->font());
    m_list->verticalHeader()->setMinimumSectionSize(metrics.height() + 4);
    m_list->verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    QHeaderView* columns = m_list->horizontalHeader();
    columns->setStretchLastSection(true);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    // Widths are measured from sample texts in the list's own font, plus 12 pixels, so they follow
    // the font in use.
    const auto fitting = [&metrics](const char* sample) { return metrics.horizontalAdvance(sample) + 12; };
    m_list->setColumnWidth(RequestLog::Time, fitting("00:00:00"));
    m_list->setColumnWidth(RequestLog::Conversation, fitting("Conversation"));
    m_list->setColumnWidth(RequestLog::Command, fitting("0 -34.25000 123.45678 AB_CD A ACARS 5D"));
    m_list->setColumnWidth(RequestLog::Verdict, fitting("Not processed: checksum 5C, expected 5D"));

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_map);
    splitter->addWidget(m_list);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    splitter->setSizes({360, 220});
    splitter->setChildrenCollapsible(false);

    // No accessible name: a screen reader then reads the status text itself.
    m_endAll->setEnabled(false);
    // The window only passes the wish on. The button is enabled or disabled by the next
    // setConversationCount, not by the click.
    connect(m_endAll, &QPushButton::clicked, this, &ServerWindow::endAllConversationsRequested);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_endAll);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter, 1);
    layout->addLayout(bottom);

    resize(900, 640);
    updateStatus();
}

void ServerWindow::showRequest(const ReceivedRequest& request)
{
    // Read before the append, which can move the maximum. With a maximum of 40, a bar at 40
    // follows the new row and a bar at 12 stays where the user left it; a list too short to scroll
    // has both at 0 and follows.
    QScrollBar* scroll = m_list->verticalScrollBar();
    const bool followNewest = scroll->value() == scroll->maximum();
    m_log->append(request);
    if (followNewest)
        m_list->scrollToBottom();
    // Refused requests stop at the list. The texts of a valid one are still Windows-1252 bytes and
    // are converted for the map here.
    if (request.check.valid)
        m_map->addPosition({FromWindows1252(request.check.label), request.check.latitude,
                            request.check.longitude, FromWindows1252(request.check.category),
                            FromWindows1252(request.check.tag), request.time, request.conversation});
    updateStatus();
}

void ServerWindow::setConversationCount(int count)
{
    // Kept because updateStatus also runs for each request, when no count is passed in.
    m_conversationCount = count;
    m_endAll->setEnabled(count > 0);
    updateStatus();
}

void ServerWindow::updateStatus()
{
    const QString conversations = m_conversationCount == 1
                                      ? tr("1 open conversation")
                                      : tr("%1 open conversations").arg(m_conversationCount);
    const QString requests = m_log->receivedCount() == 1
                                 ? tr("1 request")
                                 : tr("%1 requests").arg(m_log->receivedCount());
    // The two texts fill %1 and %2 in a single call, which leaves %3 as the lowest marker for the
    // number of refused requests.
    m_status->setText(tr("Service Velmo, topic DDEServer_VELMO  ·  %1  ·  %2, %3 not processed")
                          .arg(conversations, requests)
                          .arg(m_log->refusedCount()));
}
