#include "tools/ddectl/list_run.h"

#include "dde/ddeml.h"
#include "tools/common/client_session.h"
#include "tools/common/exit_codes.h"
#include "tools/common/output.h"
#include "tools/common/wire_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using Offer = std::pair<std::string, std::string>;  // service and topic, Windows-1252

HDDEDATA Ignore(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR)
{
    return nullptr;
}

std::string TextOf(DWORD instance, HSZ handle)
{
    // Zeroed first, so a query that writes nothing gives an empty name.
    char text[256] = {};
    DdeQueryStringA(instance, handle, text, sizeof text, CP_WINANSI);
    return text;
}

// Each conversation's names as the server's answer spells them: this instance holds no others.
std::vector<Offer> OffersOf(DWORD instance, HCONVLIST list)
{
    std::vector<Offer> offers;
    for (HCONV at = DdeQueryNextServer(list, nullptr); at; at = DdeQueryNextServer(list, at)) {
        CONVINFO info{};
        info.cb = sizeof info;
        // A conversation whose details can't be read is left out; the rest are still listed.
        if (DdeQueryConvInfo(at, QID_SYNC, &info) != 0)
            offers.emplace_back(TextOf(instance, info.hszSvcPartner),
                                TextOf(instance, info.hszTopic));
    }
    // unique removes only neighbours that are equal, hence the sort before it. Two servers that
    // both offer App and System give one entry, not two.
    std::sort(offers.begin(), offers.end());
    offers.erase(std::unique(offers.begin(), offers.end()), offers.end());
    return offers;
}

void Print(const std::vector<Offer>& offers, bool json)
{
    if (!json) {
        for (const auto& [service, topic] : offers)
            PrintResultLine(EscapedWire(service) + "\t" + EscapedWire(topic));
        return;
    }
    nlohmann::json array = nlohmann::json::array();
    for (const auto& [service, topic] : offers)
        array.push_back({{"service", WireToUtf8(service)}, {"topic", WireToUtf8(topic)}});
    PrintJsonLine(array);
}

}  // namespace

int RunList(bool json, long timeoutMs)
{
    DWORD instance = 0;
    if (DdeInitializeA(&instance, Ignore, kToolCommand, 0) != DMLERR_NO_ERROR) {
        PrintError("no session bus");
        return exit_code::kNoBus;
    }
    DdeSetConnectTimeout(instance, DWORD(timeoutMs));
    HCONVLIST list = DdeConnectList(instance, nullptr, nullptr, nullptr, nullptr);
    // Null when nobody offers anything: an empty list, not a failure; or when the bus, reached
    // through a program, turned out dead or no bus, or never answered.
    const UINT failure = list == nullptr ? DdeGetLastError(instance) : DMLERR_NO_ERROR;
    if (failure == DMLERR_SYS_ERROR || failure == DMLERR_EXECACKTIMEOUT) {
        DdeUninitialize(instance);
        PrintError(failure == DMLERR_SYS_ERROR ? "no session bus" : NoAnswerText(timeoutMs));
        return failure == DMLERR_SYS_ERROR ? exit_code::kNoBus : exit_code::kNoAnswer;
    }
    const std::vector<Offer> offers = list ? OffersOf(instance, list) : std::vector<Offer>{};
    if (list)
        DdeDisconnectList(list);
    DdeUninitialize(instance);
    Print(offers, json);
    return exit_code::kAcknowledged;
}
