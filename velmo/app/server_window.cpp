#include "velmo/app/server_window.h"

#include "platform/text/escape_command.h"
#include "platform/text/windows1252.h"
#include "velmo/app/elided_label.h"
#include "velmo/map/map_export.h"
#include "velmo/map/map_view.h"
#include "velmo/requests/console_report.h"
#include "velmo/requests/csv_log.h"
#include "velmo/requests/poke_rows.h"
#include "velmo/requests/received_request.h"
#include "velmo/requests/request_log.h"
#include "velmo/targets/target_list_model.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace {

constexpr double kScreenShare = 0.9;  // of the screen's available geometry, at most
// The first size asked for, before the screen cuts it: on a laptop's screen, as much as it gives.
constexpr QSize kFirstSize(1600, 1000);
// The lists show this many rows at first; the map gets the rest of the height.
constexpr int kFirstListRows = 4;
// While requests keep coming the table follows at this rhythm, not at every display frame:
// rows that change at every frame only blur, and drawing them took the time of answering.
constexpr qint64 kFloodRefreshMs = 100;
constexpr char kSizeKey[] = "window/size";
constexpr char kSplitKey[] = "window/split";
constexpr char kLatitudeKey[] = "map/latitude";
constexpr char kLongitudeKey[] = "map/longitude";
constexpr char kZoomKey[] = "map/zoom";
constexpr char kRowBoundKey[] = "table/maximumRows";
// Ages are told in whole seconds at least.
constexpr int kAgeTickMs = 1000;

// The bound of the table's rows as the settings give it; a value that is not a positive
// whole number is said once on standard error and the usual bound kept.
int RowBound(const QSettings& settings)
{
    const QVariant value = settings.value(kRowBoundKey);
    if (!value.isValid())
        return RequestLog::kDefaultCapacity;
    bool number = false;
    const int bound = value.toString().trimmed().toInt(&number);
    if (number && bound > 0)
        return bound;
    PrintDiagnostic(QStringLiteral("%1 in %2 is \"%3\", not a positive whole number; the table "
                                   "keeps at most %4 rows")
                        .arg(kRowBoundKey, settings.fileName(),
                             QString::fromStdString(EscapeUtf8(value.toString().toStdString())))
                        .arg(RequestLog::kDefaultCapacity)
                        .toStdString());
    return RequestLog::kDefaultCapacity;
}

// Rows whose label, tag or verdict holds the filter's text, in any case.
class RequestFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setText(const QString& text)
    {
        m_text = text;
        invalidateRowsFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        if (m_text.isEmpty())
            return true;
        for (const int column : {RequestLog::Label, RequestLog::Tag, RequestLog::Verdict})
            if (sourceModel()
                    ->index(row, column, parent)
                    .data()
                    .toString()
                    .contains(m_text, Qt::CaseInsensitive))
                return true;
        return false;
    }

private:
    QString m_text;
};

// Where an acknowledged frame or a shown record of client puts its target; nothing for what was
// refused.
std::optional<PlottedPosition> PositionOf(const ReceivedRequest& request, const QString& client)
{
    if (!request.check.valid)
        return std::nullopt;
    if (!request.record)
        return PlottedPosition{FromWindows1252(request.check.label),
                               request.check.latitude,
                               request.check.longitude,
                               FromWindows1252(request.check.category),
                               FromWindows1252(request.check.tag),
                               request.time,
                               client};
    const TargetRecord& record = *request.record->check.record;
    return PlottedPosition{FromWindows1252(record.name),
                           record.latitude,
                           record.longitude,
                           FromWindows1252(record.category),
                           {},
                           request.time,
                           client,
                           FromWindows1252(record.identity),
                           record.course,
                           record.speed,
                           record.heading,
                           record.ownShip};
}

std::optional<PlottedPosition> PositionOf(const ReceivedRequest& request)
{
    return PositionOf(request, QString::fromStdString(ClientName(request)));
}

// What an acknowledged frame or a shown record, drawn at position, tells the target list.
TargetReport ReportOf(const ReceivedRequest& request, const PlottedPosition& position)
{
    TargetReport report;
    report.key = position.key();
    report.name = position.label;
    report.type = position.category;
    report.latitude = position.latitude;
    report.longitude = position.longitude;
    report.received = request.time;
    if (request.record) {
        const TargetRecord& record = *request.record->check.record;
        if (!record.type.empty())
            report.type = FromWindows1252(record.type);
        report.speed = record.speed;
        report.course = record.course;
        report.heading = record.heading;
        report.ownShip = record.ownShip;
    }
    return report;
}

// Rows a line high, selected whole, never wrapped.
void SetUpTable(QTableView& table)
{
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setAlternatingRowColors(true);
    table.setWordWrap(false);
    table.verticalHeader()->hide();
    const QFontMetrics metrics(table.font());
    table.verticalHeader()->setMinimumSectionSize(metrics.height() + 4);
    table.verticalHeader()->setDefaultSectionSize(metrics.height() + 6);
    QHeaderView* columns = table.horizontalHeader();
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setStretchLastSection(true);
}

// A column as wide as its longest usual text or its title: a narrow window scrolls rather than
// cutting a column to nothing.
void FitColumn(QTableView& table, int column, const char* sample)
{
    const QFontMetrics metrics(table.font());
    const QString title = table.model()->headerData(column, Qt::Horizontal).toString();
    table.setColumnWidth(
        column, qMax(metrics.horizontalAdvance(sample), metrics.horizontalAdvance(title)) + 16);
}

}  // namespace

ServerWindow::ServerWindow(QWidget* parent)
    : QWidget(parent), m_map(new MapView),
      m_log(new RequestLog(RequestLog::kDefaultCapacity, this)),
      m_filtered(new RequestFilter(this)), m_filter(new QLineEdit), m_list(new QTableView),
      m_targets(new TargetListModel(this)), m_targetsShown(new TargetListFilter(this)),
      m_targetSearch(new QLineEdit), m_targetList(new QTableView), m_ageClock(new QTimer(this)),
      m_split(new QSplitter(Qt::Vertical)), m_status(new ElidedLabel), m_pointer(new QLabel),
      m_pointerRange(new QLabel), m_endAll(new QPushButton(tr("End all conversations"))),
      m_nextFrame(new QTimer(this))
{
    m_nextFrame->setSingleShot(true);
    m_nextFrame->setTimerType(Qt::PreciseTimer);
    connect(m_nextFrame, &QTimer::timeout, this, &ServerWindow::showPending);
    // No application display name is set anywhere: Qt would append it to the
    // window's _NET_WM_NAME, and clients find this window by its exact title.
    setWindowTitle(QStringLiteral("Velmo"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/org.velmo.Velmo.svg")));

    m_filtered->setSourceModel(m_log);
    m_filter->setPlaceholderText(tr("Filter by label, tag or verdict"));
    m_filter->setAccessibleName(tr("Filter of the received requests"));
    m_filter->setClearButtonEnabled(true);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        static_cast<RequestFilter*>(m_filtered)->setText(text);
    });

    m_filter->setObjectName(QStringLiteral("requestFilter"));
    m_list->setModel(m_filtered);
    m_list->setAccessibleName(tr("Received requests"));
    SetUpTable(*m_list);
    // The verdict and the command are never cut to nothing.
    FitColumn(*m_list, RequestLog::Time, "00:00:00");
    FitColumn(*m_list, RequestLog::Client, "client_Velmo[4242]");
    FitColumn(*m_list, RequestLog::Verdict, "Not processed");
    FitColumn(*m_list, RequestLog::Reason, "checksum 5C, expected 5D");
    FitColumn(*m_list, RequestLog::Label, "AB_CD_EF_GH");
    FitColumn(*m_list, RequestLog::Category, "_");
    FitColumn(*m_list, RequestLog::Tag, "ACARS");
    FitColumn(*m_list, RequestLog::Latitude, "-34.25000");
    FitColumn(*m_list, RequestLog::Longitude, "-123.45678");
    FitColumn(*m_list, RequestLog::Bytes, "39 bytes, ended by a NUL");
    FitColumn(*m_list, RequestLog::Command, "0 -34.25000 123.45678 AB_CD A ACARS 5D");
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ServerWindow::followSelectedRow);
    connect(m_map, &MapView::markerClicked, this, &ServerWindow::selectRowsOf);

    m_targetsShown->setSourceModel(m_targets);
    m_targetSearch->setObjectName(QStringLiteral("targetSearch"));
    m_targetSearch->setPlaceholderText(tr("Search by name or identity"));
    m_targetSearch->setAccessibleName(tr("Search of the targets"));
    m_targetSearch->setClearButtonEnabled(true);
    connect(m_targetSearch, &QLineEdit::textChanged, m_targetsShown, &TargetListFilter::setSearch);
    m_targetList->setModel(m_targetsShown);
    m_targetList->setAccessibleName(tr("Targets"));
    SetUpTable(*m_targetList);
    m_targetList->setSortingEnabled(true);
    m_targetList->sortByColumn(TargetListModel::Name, Qt::AscendingOrder);
    FitColumn(*m_targetList, TargetListModel::Name, "NORTHERN STAR");
    FitColumn(*m_targetList, TargetListModel::Identity, "mmsi:244710041");
    FitColumn(*m_targetList, TargetListModel::Type, "Passenger");
    FitColumn(*m_targetList, TargetListModel::Speed, "102.3 kn");
    FitColumn(*m_targetList, TargetListModel::Course, "359.9°");
    FitColumn(*m_targetList, TargetListModel::Heading, "359°");
    FitColumn(*m_targetList, TargetListModel::Position, "88°88.88′S 188°88.88′W");
    FitColumn(*m_targetList, TargetListModel::Age, "59 min");
    FitColumn(*m_targetList, TargetListModel::Range, "123.4 nmi");
    connect(m_targetList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ServerWindow::followSelectedTarget);
    m_ageClock->setInterval(kAgeTickMs);
    connect(m_ageClock, &QTimer::timeout, this,
            [this] { m_targets->setNow(QDateTime::currentDateTimeUtc()); });
    m_ageClock->start();

    auto* fit = new QPushButton(tr("Fit all markers"));
    fit->setToolTip(tr("Zoom to show every marker (F)"));
    connect(fit, &QPushButton::clicked, m_map, &MapView::fitMarkers);
    auto* world = new QPushButton(tr("Whole world"));
    world->setToolTip(tr("Show the whole world (Home)"));
    connect(world, &QPushButton::clicked, m_map, &MapView::showWorld);
    connect(m_map, &MapView::shorelineChanged, this, &ServerWindow::updateStatus);
    // Shown only while there is an own ship and the pointer is on the map: the status keeps the
    // room otherwise.
    connect(m_map, &MapView::pointerRangeChanged, m_pointerRange, [this](const QString& text) {
        m_pointerRange->setText(text);
        m_pointerRange->setVisible(!text.isEmpty());
    });
    // On the row of the lists' tabs, so that the map has the height of a row more.
    auto* mapTools = new QWidget;
    auto* mapToolsLayout = new QHBoxLayout(mapTools);
    mapToolsLayout->setContentsMargins(0, 0, 0, 0);
    mapToolsLayout->addWidget(fit);
    mapToolsLayout->addWidget(world);

    auto* tablePane = new QTabWidget;
    tablePane->setDocumentMode(true);
    tablePane->addTab(m_targetList, tr("&Targets"));
    tablePane->addTab(m_list, tr("&Requests"));
    // Each list's search on the row of the tabs, so that the lists have a row more.
    auto* searches = new QWidget;
    auto* searchesLayout = new QHBoxLayout(searches);
    searchesLayout->setContentsMargins(0, 0, 0, 0);
    for (QLineEdit* search : {m_targetSearch, m_filter}) {
        search->setMinimumWidth(
            QFontMetrics(search->font()).horizontalAdvance(search->placeholderText()) + 48);
        searchesLayout->addWidget(search);
    }
    m_filter->hide();
    connect(tablePane, &QTabWidget::currentChanged, this, [this](int tab) {
        m_targetSearch->setVisible(tab == 0);
        m_filter->setVisible(tab == 1);
    });
    tablePane->setCornerWidget(searches, Qt::TopRightCorner);
    // The map's tools just below it, on the same row: a menu bar's corner would hide them from a
    // screen reader, which reads a menu bar's menus alone.
    tablePane->setCornerWidget(mapTools, Qt::TopLeftCorner);

    // A larger window gives the map the room; the lists keep the height given them.
    m_split->setObjectName(QStringLiteral("mapAndLists"));
    m_split->addWidget(m_map);
    m_split->addWidget(tablePane);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    m_split->setChildrenCollapsible(false);

    // No accessible name: a screen reader then reads the status text itself.
    m_status->setObjectName(QStringLiteral("status"));
    m_pointer->setObjectName(QStringLiteral("pointer"));
    m_pointerRange->setObjectName(QStringLiteral("pointerRange"));
    m_pointerRange->hide();
    m_endAll->setObjectName(QStringLiteral("endAll"));
    m_endAll->setEnabled(false);
    connect(m_endAll, &QPushButton::clicked, this, &ServerWindow::endAllConversationsRequested);

    // While it shows a place, as wide as the widest, so that the status does not change with
    // each move of the pointer; off the map it leaves the status the room.
    const int widestPlace =
        QFontMetrics(m_pointer->font())
            .horizontalAdvance(PositionText(-88.8888, -188.8888) + QStringLiteral("  "));
    connect(m_map, &MapView::pointerPositionChanged, m_pointer,
            [this, widestPlace](const QString& text) {
                m_pointer->setText(text);
                m_pointer->setMinimumWidth(text.isEmpty() ? 0 : widestPlace);
            });
    m_pointer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* statusBar = new QStatusBar;
    statusBar->setSizeGripEnabled(false);
    statusBar->addWidget(m_status, 1);
    statusBar->addPermanentWidget(m_pointer);
    statusBar->addPermanentWidget(m_pointerRange);
    statusBar->addPermanentWidget(m_endAll);

    auto* menus = new QMenuBar;
    QMenu* file = menus->addMenu(tr("&File"));
    file->addAction(tr("Save log as &CSV…"), this, &ServerWindow::saveLog);
    file->addAction(tr("Save map as &PNG…"), this, [this] { saveMap(QStringLiteral("png")); });
    file->addAction(tr("Save map as &SVG…"), this, [this] { saveMap(QStringLiteral("svg")); });

    auto* layout = new QVBoxLayout(this);
    // The map draws its own margins, the lists and the status bar theirs: none around them.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menus);
    layout->addWidget(m_split, 1);
    layout->addWidget(statusBar);

    updateStatus();
    resizeWithinScreen(kFirstSize);
}

void ServerWindow::resizeWithinScreen(QSize size)
{
    // Cut to the screen it opens on: at 144 dpi the usual size is larger than a
    // 1280 x 800 screen. Settled before the first show, which may be minimised.
    // Rounded down: QSize's own product rounds, and 90 % of 1024 is not 922.
    if (const QScreen* display = screen()) {
        const QSize room = display->availableGeometry().size();
        size = size.boundedTo(
            QSize(int(room.width() * kScreenShare), int(room.height() * kScreenShare)));
    }
    resize(size.expandedTo(minimumSizeHint()));
}

void ServerWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first split, once the window is laid out: the lists as high as their rows need.
    if (std::exchange(m_splitRestored, true))
        return;
    const QWidget* lists = m_split->widget(1);
    const int rows = m_targetList->verticalHeader()->defaultSectionSize() * kFirstListRows;
    const int wanted = lists->height() - m_targetList->viewport()->height() + rows;
    m_split->setSizes({m_split->height() - wanted, wanted});
}

void ServerWindow::saveSettings(QSettings& settings) const
{
    settings.setValue(kSizeKey, size());
    settings.setValue(kSplitKey, m_split->saveState());
    const MapViewState view = m_map->viewState();
    settings.setValue(kLatitudeKey, view.latitude);
    settings.setValue(kLongitudeKey, view.longitude);
    settings.setValue(kZoomKey, view.zoom);
    settings.setValue(kRowBoundKey, m_log->capacity());
}

void ServerWindow::restoreSettings(const QSettings& settings)
{
    const QVariant size = settings.value(kSizeKey);
    if (size.canConvert<QSize>() && size.toSize().isValid())
        resizeWithinScreen(size.toSize());
    // A state that cannot be read leaves the split to be made at the first show.
    m_splitRestored = m_split->restoreState(settings.value(kSplitKey).toByteArray());
    MapViewState view = m_map->viewState();
    const auto read = [&settings](const char* key, double& value) {
        bool number = false;
        const double read = settings.value(key).toDouble(&number);
        if (number && std::isfinite(read))
            value = read;
    };
    read(kLatitudeKey, view.latitude);
    read(kLongitudeKey, view.longitude);
    read(kZoomKey, view.zoom);
    m_map->restoreView(view);
    m_map->setDisplaySettings(ReadTargetDisplaySettings(settings));
    m_log->setCapacity(RowBound(settings));
    updateStatus();
}

void ServerWindow::showRequests(const std::vector<ReceivedRequest>& requests)
{
    // The client's name made once for each run of its requests: a poke's records are hundreds.
    QString client;
    const ReceivedRequest* clientOf = nullptr;
    for (const ReceivedRequest& request : requests) {
        if (!clientOf || clientOf->conversation != request.conversation
            || clientOf->client != request.client) {
            client = QString::fromStdString(ClientName(request));
            clientOf = &request;
        }
        if (std::optional<PlottedPosition> position = PositionOf(request, client)) {
            m_pendingReports.push_back(ReportOf(request, *position));
            m_positions.push_back(std::move(*position));
        }
    }
    m_map->addPositions(m_positions);
    m_positions.clear();
    AppendRequestRows(m_pendingRows, requests);
    StartAtNextFrame(*m_nextFrame, screen(), m_sinceShown, kFloodRefreshMs);
}

void ServerWindow::showPending()
{
    if (m_pendingRows.empty())
        return;
    QScrollBar* scroll = m_list->verticalScrollBar();
    const bool followNewest = scroll->value() == scroll->maximum();
    showTargets(m_pendingReports);
    // Kept for the next frame's reports, as many again under a flood.
    m_pendingReports.clear();
    m_log->append(std::exchange(m_pendingRows, {}));
    m_sinceShown.start();
    if (followNewest)
        m_list->scrollToBottom();
    updateStatus();
}

void ServerWindow::showTargets(std::vector<TargetReport>& reports)
{
    // The map made room for newer targets: their rows go with their markers, and the reports of
    // targets gone since make no row.
    const MarkerSet& markers = m_map->markers();
    if (markers.droppedCount() != m_droppedTargets) {
        m_droppedTargets = markers.droppedCount();
        m_targets->removeIf([&markers](const MarkerKey& key) { return !markers.find(key); });
        reports.erase(std::remove_if(reports.begin(), reports.end(),
                                     [&markers](const TargetReport& report) {
                                         return !markers.find(report.key);
                                     }),
                      reports.end());
    }
    m_targets->update(reports);
    m_targets->setNow(QDateTime::currentDateTimeUtc());
}

void ServerWindow::setConversationCount(int count)
{
    m_conversationCount = count;
    m_endAll->setEnabled(count > 0);
    updateStatus();
}

void ServerWindow::showLogLoss(int rows, const QString& problem)
{
    m_unloggedCount += rows;
    m_logProblem = problem;
    updateStatus();
}

void ServerWindow::selectRowsOf(const MarkerKey& key)
{
    showPending();
    QItemSelection rows;
    int last = -1;
    for (int row = 0; row < m_filtered->rowCount(); ++row) {
        const std::optional<PlottedPosition> position =
            PositionOf(m_log->at(m_filtered->mapToSource(m_filtered->index(row, 0)).row()));
        if (!position || position->key() != key)
            continue;
        rows.select(m_filtered->index(row, 0), m_filtered->index(row, RequestLog::ColumnCount - 1));
        last = row;
    }
    m_map->setSelected(key);
    QItemSelectionModel* selection = m_list->selectionModel();
    const QSignalBlocker quiet(selection);  // the marker is chosen already
    selection->select(rows, QItemSelectionModel::ClearAndSelect);
    if (last >= 0) {
        selection->setCurrentIndex(m_filtered->index(last, 0), QItemSelectionModel::NoUpdate);
        m_list->scrollTo(m_filtered->index(last, 0));
    }

    const int target = m_targets->rowOf(key);
    const QModelIndex shown =
        target < 0 ? QModelIndex() : m_targetsShown->mapFromSource(m_targets->index(target, 0));
    QItemSelectionModel* targets = m_targetList->selectionModel();
    const QSignalBlocker quietTargets(targets);
    if (!shown.isValid()) {
        targets->clear();
        return;
    }
    targets->select(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    targets->setCurrentIndex(shown, QItemSelectionModel::NoUpdate);
    m_targetList->scrollTo(shown);
}

void ServerWindow::followSelectedTarget()
{
    const QModelIndex current = m_targetList->selectionModel()->currentIndex();
    if (!current.isValid())
        return;
    const MarkerKey& key = m_targets->keyAt(m_targetsShown->mapToSource(current).row());
    m_map->setSelected(key);
    m_map->centreOn(key);
}

void ServerWindow::followSelectedRow()
{
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    if (!current.isValid())
        return;
    const std::optional<PlottedPosition> position =
        PositionOf(m_log->at(m_filtered->mapToSource(current).row()));
    if (!position)
        return;
    m_map->setSelected(position->key());
    m_map->centreOn(position->key());
}

void ServerWindow::saveLog()
{
    showPending();  // what came since the last display frame is saved too
    const QString path = QFileDialog::getSaveFileName(
        this, tr("Save log as CSV"), QStringLiteral("velmo.csv"), tr("CSV files (*.csv)"));
    QString problem;
    if (!path.isEmpty() && !SaveCsv(*m_log, path, problem))
        QMessageBox::warning(this, tr("Velmo"),
                             tr("Cannot save the log as %1: %2").arg(path, problem));
}

void ServerWindow::saveMap(const QString& suffix)
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save map"), QStringLiteral("velmo-map.") + suffix,
                                     tr("%1 files (*.%2)").arg(suffix.toUpper(), suffix));
    QString problem;
    if (!path.isEmpty() && !SaveMapPicture(*m_map, path, problem))
        QMessageBox::warning(this, tr("Velmo"),
                             tr("Cannot save the map as %1: %2").arg(path, problem));
}

void ServerWindow::updateStatus()
{
    const QString conversations = m_conversationCount == 1
                                      ? tr("1 open conversation")
                                      : tr("%1 open conversations").arg(m_conversationCount);
    const QString requests = m_log->receivedCount() == 1
                                 ? tr("1 request")
                                 : tr("%1 requests").arg(m_log->receivedCount());
    QString text = tr("Service Velmo, topic DDEServer_VELMO  ·  %1  ·  %2, %3 not processed")
                       .arg(conversations, requests)
                       .arg(m_log->refusedCount());
    if (m_log->droppedCount() > 0)
        text += tr("  ·  the oldest %1 rows dropped, %2 kept")
                    .arg(m_log->droppedCount())
                    .arg(m_log->rowCount());
    if (const std::size_t dropped = m_map->markers().droppedCount(); dropped > 0)
        text += tr("  ·  the %1 longest lost targets dropped, %2 kept")
                    .arg(dropped)
                    .arg(m_map->markers().size());
    if (m_unloggedCount > 0)
        text += m_unloggedCount == 1
                    ? tr("  ·  1 row not logged: %1").arg(m_logProblem)
                    : tr("  ·  %1 rows not logged: %2").arg(m_unloggedCount).arg(m_logProblem);
    if (!m_map->shorelineText().isEmpty())
        text += QStringLiteral("  ·  ") + m_map->shorelineText();
    m_status->setText(text);
}
