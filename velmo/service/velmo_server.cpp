/*
 * Serves DDE conversations and turns what clients send into an ordered stream of reports. The
 * library enters through callback(), which hands each transaction to a method that answers at
 * once, while the request itself goes to m_unreported by way of queue(). Diagnostics and
 * conversation counts go to m_later, each marked with the number of requests before it, and
 * reportReceived() merges the two lists back into one order. Reports are held while a waiting
 * request belongs to a conversation in m_asking; named() removes it from there and lets them go.
 * start() must succeed before clients can connect.
 */
#include "velmo/service/velmo_server.h"

#include "platform/text/escape_command.h"
#include "velmo/requests/console_report.h"
#include "velmo/requests/map_position_check.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDateTime>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace {

constexpr const char* kServiceName = "Velmo";
constexpr const char* kTopicName = "DDEServer_VELMO";
constexpr const char* kItemName = "LastPosition";
constexpr const char* kTargetsItemName = "Targets";
constexpr const char* kFormatItemName = "TargetFormat";
constexpr const char* kRefusedItemName = "TargetsRefused";
// TargetsRefused stays a small answer (60 KiB): the refusals beyond are counted alone.
constexpr std::size_t kMaxRefusedBytes = 60 * 1024;
// The service's well-known bus name, as docs/protocol.md maps "Velmo".
constexpr const char* kServiceBusName = "org.velmo.Dde.Service.velmo";

// Set by start() and cleared by the destructor of the same server; callback() does nothing while
// it is null.
DdeServer* g_server = nullptr;

// DDE lets several servers register one service, and Velmo would share its clients with another
// program's: the bus is asked first whether anyone holds the service's name.
bool ServiceHasServer()
{
    // A bus that is missing or does not answer counts as no holder, so start() goes on to register
    // and meets any failure there.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(kServiceBusName);
    return reply.isValid() && reply.value();
}

HDDEDATA Answer(UINT status)
{
    // The library expects acknowledgement flags and yes-or-no answers in the same return type as
    // data handles, so the number travels as the handle's value.
    return reinterpret_cast<HDDEDATA>(static_cast<std::uintptr_t>(status));
}

}  // namespace

DdeServer::DdeServer(QObject* parent, ClientProcessLookup lookup)
    : QObject(parent), m_lookup(std::move(lookup))
{ }

DdeServer::~DdeServer()
{
    // Undoes start() in reverse, also one that stopped halfway: handles not created are null and
    // skipped. The name is unregistered while its string handle still exists, and the loop goes
    // before the instance it serves.
    if (m_instance != 0) {
        if (m_registered)
            DdeNameService(m_instance, m_service, nullptr, DNS_UNREGISTER);
        if (m_topic)
            DdeFreeStringHandle(m_instance, m_topic);
        for (HSZ item : {m_item, m_targetsItem, m_formatItem, m_refusedItem})
            if (item)
                DdeFreeStringHandle(m_instance, item);
        if (m_service)
            DdeFreeStringHandle(m_instance, m_service);
        m_loop.reset();
        DdeUninitialize(m_instance);
    }
    // A server whose start() was refused because another one runs must leave that one's pointer
    // alone.
    if (g_server == this)
        g_server = nullptr;
}

DdeServer::StartResult DdeServer::start()
{
    // Refuses a second start of this server as well as a start beside another one. An instance
    // left by a start that failed later also counts, and is released only by the destructor.
    if (m_instance != 0 || (g_server && g_server != this)) {
        m_lastError = DMLERR_DLL_USAGE;
        return StartResult::Failed;
    }
    // Set before the library is initialised, since callbacks find the server only through this
    // pointer.
    g_server = this;
    const UINT error = DdeInitializeA(&m_instance, &DdeServer::callback, APPCLASS_STANDARD, 0);
    if (error != DMLERR_NO_ERROR) {
        m_instance = 0;
        m_lastError = error;
        return error == DMLERR_SYS_ERROR ? StartResult::NoSessionBus : StartResult::Failed;
    }
    m_loop = std::make_unique<DdeQtLoop>(m_instance);
    m_service = DdeCreateStringHandleA(m_instance, kServiceName, CP_WINANSI);
    m_topic = DdeCreateStringHandleA(m_instance, kTopicName, CP_WINANSI);
    m_item = DdeCreateStringHandleA(m_instance, kItemName, CP_WINANSI);
    m_targetsItem = DdeCreateStringHandleA(m_instance, kTargetsItemName, CP_WINANSI);
    m_formatItem = DdeCreateStringHandleA(m_instance, kFormatItemName, CP_WINANSI);
    m_refusedItem = DdeCreateStringHandleA(m_instance, kRefusedItemName, CP_WINANSI);
    if (!m_service || !m_topic || !m_item || !m_targetsItem || !m_formatItem || !m_refusedItem) {
        m_lastError = DdeGetLastError(m_instance);
        return StartResult::Failed;
    }
    // Asked before registering, because afterwards the holder found could be this server itself.
    // AlreadyRunning leaves lastError() as it was.
    if (ServiceHasServer())
        return StartResult::AlreadyRunning;
    if (!DdeNameService(m_instance, m_service, nullptr, DNS_REGISTER)) {
        m_lastError = DdeGetLastError(m_instance);
        return StartResult::Failed;
    }
    m_registered = true;
    return StartResult::Started;
}

void DdeServer::reportReceived()
{
    // Both lists are taken out before anything is emitted, so a receiver that causes new requests
    // or diagnostics adds to fresh lists and not to those being walked.
    std::vector<ReceivedRequest> requests = std::exchange(m_unreported, {});
    std::size_t reported = 0;
    // Emits the requests from the last reported one up to end, and nothing when there are none
    // between. With 5 requests and diagnostics marked 2 and 5, the order is requests 0 to 1, the
    // first diagnostic, requests 2 to 4, the second diagnostic. When no diagnostic splits the
    // batch, the vector is passed as it is, without building another.
    const auto reportUpTo = [this, &requests, &reported](std::size_t end) {
        if (end == reported)
            return;
        if (reported == 0 && end == requests.size())
            emit received(requests);
        else
            emit received({std::make_move_iterator(requests.begin() + std::ptrdiff_t(reported)),
                           std::make_move_iterator(requests.begin() + std::ptrdiff_t(end))});
        reported = end;
    };
    const std::size_t all = requests.size();
    for (const Later& later : std::exchange(m_later, {})) {
        reportUpTo(later.after);
        if (later.count)
            emit conversationCountChanged(*later.count);
        else
            PrintDiagnostic(later.diagnostic);
    }
    reportUpTo(all);
    // The next turn's requests reuse the space: a flood's batches are as large every turn, and
    // memory taken afresh each time costs its pages again.
    requests.clear();
    // Only when nothing was queued during the reports; otherwise the swap would put those new
    // requests in the vector that is about to be destroyed.
    if (m_unreported.empty())
        m_unreported.swap(requests);
}

void DdeServer::reportNamed()
{
    if (!awaitsName())
        reportReceived();
}

bool DdeServer::awaitsName() const
{
    // The common case, with every client named, is settled without walking the requests. Otherwise
    // one request of an unnamed conversation holds back the whole batch, since reporting the
    // others first would break the order.
    if (m_asking.empty())
        return false;
    return std::any_of(m_unreported.begin(), m_unreported.end(),
                       [this](const ReceivedRequest& request) {
                           return m_asking.count(request.conversation) > 0;
                       });
}

void DdeServer::tell(const std::string& text)
{
    // The mark is the number of requests waiting now, which places the text after them and before
    // any that follow. Unless a name is awaited, everything waiting is then reported at once,
    // without waiting for the end of the loop's turn.
    m_later.push_back({m_unreported.size(), text, std::nullopt});
    reportNamed();
}

void DdeServer::tellCount()
{
    // The count is taken now, not when it is reported, so a delayed report still shows how many
    // were open at this point.
    m_later.push_back({m_unreported.size(), {}, conversationCount()});
    reportNamed();
}

void DdeServer::disconnectAll()
{
    if (m_conversations.empty())
        return;
    // Taken out first: whatever the library delivers meanwhile finds them gone.
    const std::map<HCONV, Open> open = std::exchange(m_conversations, {});
    // These entries are keyed by conversation handle, and a handle can come back for another
    // conversation, which must not read the old one's refusals.
    m_refusedRecords.clear();
    for (const auto& [conversation, ended] : open) {
        DdeDisconnect(conversation);
        tell("conversation " + std::to_string(ended.number) + " ended by Velmo");
    }
    tellCount();
}

// Each kind of transaction uses the string handles differently: for a connection hsz1 is the
// topic, for a wildcard connection hsz2 is the service, and for requests, pokes and advise links
// hsz2 is the item. Kinds not listed get null.
HDDEDATA DdeServer::callback(UINT type, UINT format, HCONV conversation, HSZ hsz1, HSZ hsz2,
                             HDDEDATA data, ULONG_PTR, ULONG_PTR)
{
    if (!g_server)
        return nullptr;
    switch (type) {
    case XTYP_CONNECT:
        return g_server->acceptsTopic(hsz1) ? Answer(1) : nullptr;
    case XTYP_WILDCONNECT:
        return g_server->offeredPairs(hsz1, hsz2);
    case XTYP_CONNECT_CONFIRM:
        g_server->confirm(conversation);
        return nullptr;
    case XTYP_DISCONNECT:
        g_server->forget(conversation);
        return nullptr;
    case XTYP_EXECUTE:
        return g_server->execute(conversation, format, data);
    case XTYP_REQUEST:
        return g_server->request(conversation, hsz2, format);
    case XTYP_ADVREQ:
        return g_server->lastPosition(hsz2, format);
    case XTYP_ADVSTART:
        return g_server->offersItem(hsz2, format) ? Answer(1) : nullptr;
    case XTYP_POKE:
        return g_server->poke(conversation, hsz2, format, data);
    }
    return nullptr;
}

bool DdeServer::acceptsTopic(HSZ topic)
{
    if (DdeCmpStringHandles(topic, m_topic) == 0)
        return true;
    // A name longer than the buffer is cut to fit. It comes from the client, so it is escaped
    // before it is printed.
    char name[256] = {};
    DdeQueryStringA(m_instance, topic, name, sizeof name, CP_WINANSI);
    tell("refused a conversation on topic \"" + EscapeCommand(name) + "\"");
    return false;
}

HDDEDATA DdeServer::offeredPairs(HSZ topic, HSZ service) const
{
    // A null handle means that the client left that part open, and it matches.
    if ((topic && DdeCmpStringHandles(topic, m_topic) != 0)
        || (service && DdeCmpStringHandles(service, m_service) != 0))
        return nullptr;
    // Ended by a null pair, as the library reads the array.
    const HSZPAIR pairs[] = {{m_service, m_topic}, {nullptr, nullptr}};
    return DdeCreateDataHandle(m_instance, reinterpret_cast<const BYTE*>(pairs), sizeof pairs, 0,
                               nullptr, 0, 0);
}

void DdeServer::confirm(HCONV conversation)
{
    // Numbers are not reused within a run, unlike handles, so reports and m_asking go by the
    // number.
    const int number = m_nextNumber++;
    m_conversations[conversation] = {number, {}};
    tell("conversation " + std::to_string(number) + " opened");
    tellCount();
    // On the server's side the partner is the client's unique bus name.
    CONVINFO info{};
    info.cb = sizeof info;
    char partner[256] = {};
    if (DdeQueryConvInfo(conversation, QID_SYNC, &info) != 0)
        DdeQueryStringA(m_instance, info.hszSvcPartner, partner, sizeof partner, CP_WINANSI);
    // Asked at once, before any of its requests is answered: a client that waits for its
    // answer is still there when the bus hears the question.
    m_asking.insert(number);
    // The number is in m_asking before the lookup is called, so even an answer given during the
    // call finds it there to remove. The answer carries handle and number, since the conversation
    // may have ended by the time it comes.
    m_lookup(partner, this, [this, conversation, number](const ClientProcess& client) {
        named(conversation, number, client);
    });
}

void DdeServer::named(HCONV conversation, int number, const ClientProcess& client)
{
    // Removed first, and also when the name could not be told: the tell() at the end then finds
    // this conversation no longer awaited and can release the batch. A conversation still in
    // m_asking would hold its requests until reportReceived() is called directly.
    m_asking.erase(number);
    // The handle may be another conversation's by now.
    if (const auto found = m_conversations.find(conversation);
        found != m_conversations.end() && found->second.number == number)
        found->second.client = client.name;
    // Requests queued before the answer carry an empty client and are filled in here, even if
    // their conversation has ended since.
    for (ReceivedRequest& request : m_unreported) {
        if (request.conversation == number)
            request.client = client.name;
    }
    const std::string which = "conversation " + std::to_string(number);
    if (client.name.empty())
        tell(which + ": the bus does not tell the client's process: " + EscapeUtf8(client.problem));
    else
        tell(which + " is with " + client.name);
}

void DdeServer::forget(HCONV conversation)
{
    // Not found after disconnectAll(), which has already emptied the map and told the end itself,
    // so the end is not reported twice.
    const auto found = m_conversations.find(conversation);
    if (found == m_conversations.end())
        return;
    tell("conversation " + std::to_string(found->second.number) + " ended by the client");
    m_conversations.erase(found);
    m_refusedRecords.erase(conversation);
    tellCount();
}

HDDEDATA DdeServer::execute(HCONV conversation, UINT format, HDDEDATA data)
{
    DWORD size = 0;
    const BYTE* bytes = data ? DdeAccessData(data, &size) : nullptr;
    // Data that is absent or cannot be accessed is read as an empty command and still checked,
    // reported and answered. The reading is done before the access is given back, as the bytes
    // belong to the library.
    ReceivedRequest request = ReadExecuteData(
        bytes ? std::string_view(reinterpret_cast<const char*>(bytes), size) : std::string_view());
    if (bytes)
        DdeUnaccessData(data);
    request.format = format;
    request.check = CheckMapPosition(request.command);
    // Kept apart, with the frame copied to m_lastPosition, because the request is moved away by
    // queue() below. A refused frame leaves the last position as it was.
    const bool valid = request.check.valid;
    if (valid)
        m_lastPosition = request.command;
    queue(conversation, std::move(request), QDateTime::currentDateTime());
    if (!valid)
        return Answer(DDE_FNOTPROCESSED);
    // Makes the library ask for the item through XTYP_ADVREQ for its advise links, which
    // lastPosition() answers, so m_lastPosition must hold the new frame before this call.
    DdePostAdvise(m_instance, m_topic, m_item);
    return Answer(DDE_FACK);
}

bool DdeServer::offersItem(HSZ item, UINT format) const
{
    return format == CF_TEXT && DdeCmpStringHandles(item, m_item) == 0;
}

HDDEDATA DdeServer::lastPosition(HSZ item, UINT format) const
{
    if (!offersItem(item, format))
        return nullptr;
    // Before the first acknowledged frame: the empty text.
    return text(m_lastPosition, m_item);
}

void DdeServer::queue(HCONV conversation, ReceivedRequest request, const QDateTime& received)
{
    request.time = received;
    // The client's name may still be empty here; named() fills it in while the request waits.
    if (const auto found = m_conversations.find(conversation); found != m_conversations.end()) {
        request.conversation = found->second.number;
        request.client = found->second.client;
    }
    // One report is scheduled however many requests come in this turn: 1000 of them share a single
    // call. The flag is cleared before reporting, so a request queued by a receiver schedules a
    // report of its own.
    if (!m_reportQueued) {
        m_reportQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_reportQueued = false;
                reportNamed();
            },
            Qt::QueuedConnection);
    }
    m_unreported.push_back(std::move(request));
}

HDDEDATA DdeServer::poke(HCONV conversation, HSZ item, UINT format, HDDEDATA data)
{
    if (format != CF_TEXT || DdeCmpStringHandles(item, m_targetsItem) != 0)
        return Answer(DDE_FNOTPROCESSED);
    DWORD size = 0;
    const BYTE* bytes = data ? DdeAccessData(data, &size) : nullptr;
    // Split before the size is checked, because the refusal of a whole poke also tells how many
    // records it had.
    const std::vector<TargetBatchLine> lines = SplitTargetBatch(
        bytes ? std::string_view(reinterpret_cast<const char*>(bytes), size) : std::string_view());
    if (size > kMaxTargetsPokeBytes) {
        DdeUnaccessData(data);
        return refuseWhole(conversation, size, lines.size());
    }
    std::string refused;
    std::size_t refusedCount = 0, untold = 0;
    // The poke's records are received together, and are one row of the window's table.
    const QDateTime received = QDateTime::currentDateTime();
    // Judged in UTC: a local time's every difference passes through the time zone.
    const QDateTime receivedUtc = received.toUTC();
    const std::uint64_t number = ++m_pokeCount;
    for (const TargetBatchLine& line : lines) {
        ReceivedRequest request = ReadRecordLine(line);
        request.format = format;
        request.record->poke = number;
        std::string jumpTaken;
        if (request.check.valid) {
            const TargetRecord& record = *request.record->check.record;
            // Only a record that passed its own check is judged against earlier ones, and the
            // verdict replaces its result. A record can be taken and still carry a reason, which
            // is then told as a diagnostic.
            JumpVerdict jump = m_jumps.judge(record, receivedUtc);
            request.check.valid = jump.taken;
            request.check.reason = jump.reason;
            if (jump.taken && !jump.reason.empty())
                jumpTaken = record.identity + ": " + jump.reason;
        }
        if (!request.check.valid) {
            ++refusedCount;
            std::string told = "line=" + std::to_string(line.number)
                               + ";reason=" + EscapeTargetValue(request.check.reason)
                               + ";record=" + EscapeTargetValue(line.text) + '\n';
            // Stays below 61440 bytes: after 61400, a line of 39 bytes still fits and one of 40 is
            // only counted. A shorter line after one left out can still be added.
            if (refused.size() + told.size() < kMaxRefusedBytes)
                refused += told;
            else
                ++untold;
        }
        queue(conversation, std::move(request), received);
        // Told after its record is queued, so that the diagnostic's mark places it behind that
        // record.
        if (!jumpTaken.empty())
            tell(jumpTaken);
    }
    if (bytes)
        DdeUnaccessData(data);
    if (untold > 0)
        refused += "untold=" + std::to_string(untold) + '\n';
    // Nothing was refused line by line here, so the text is set by hand. Being non-empty, it also
    // turns the answer below into not processed, with a count of 0.
    if (lines.empty()) {
        refused = "reason=no record in the poke\n";
        tell("a poke of Targets without a record, not processed");
    }
    // Written also when empty, so that a poke taken in full clears the refusals of the one before.
    m_refusedRecords[conversation] = refused;
    if (refused.empty())
        return Answer(DDE_FACK);
    // The count has only the low byte of the answer, so 300 refused records are given as 255; a
    // larger number would spill into the other flag bits.
    return Answer(DDE_FNOTPROCESSED | UINT(std::min<std::size_t>(refusedCount, DDE_FAPPSTATUS)));
}

HDDEDATA DdeServer::refuseWhole(HCONV conversation, std::size_t bytes, std::size_t records)
{
    const std::string reason = "a poke of " + std::to_string(bytes) + " bytes, more than the "
                               + std::to_string(kMaxTargetsPokeBytes)
                               + " that Velmo takes; none of its records shown";
    // Replaces what an earlier poke left, so TargetsRefused explains this one. No request is
    // queued, and the records appear only as a number in the diagnostic.
    m_refusedRecords[conversation] = "reason=" + EscapeTargetValue(reason) + '\n';
    tell("a poke of Targets refused: " + reason + " (" + std::to_string(records) + " records)");
    return Answer(DDE_FNOTPROCESSED | UINT(std::min<std::size_t>(records, DDE_FAPPSTATUS)));
}

HDDEDATA DdeServer::request(HCONV conversation, HSZ item, UINT format) const
{
    if (format == CF_TEXT && DdeCmpStringHandles(item, m_formatItem) == 0)
        return text(TargetFormatText(), m_formatItem);
    if (format == CF_TEXT && DdeCmpStringHandles(item, m_refusedItem) == 0) {
        // A conversation that has not poked Targets gets the empty text, the same as one whose
        // last poke was taken in full.
        const auto found = m_refusedRecords.find(conversation);
        return text(found == m_refusedRecords.end() ? std::string() : found->second, m_refusedItem);
    }
    return lastPosition(item, format);
}

HDDEDATA DdeServer::text(const std::string& text, HSZ item) const
{
    // The size includes the closing NUL that CF_TEXT needs, so an empty text is sent as one byte
    // and not as no data.
    return DdeCreateDataHandle(m_instance, reinterpret_cast<const BYTE*>(text.c_str()),
                               DWORD(text.size() + 1), 0, item, CF_TEXT, 0);
}
