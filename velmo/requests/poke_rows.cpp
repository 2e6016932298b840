/*
 * Folds a batch into table rows: an execute is copied as it is, while a record is counted into the
 * last row if that is its own poke's, and otherwise opens a new one.
 */
#include "velmo/requests/poke_rows.h"

#include <string>

namespace {

bool IsRowOf(const ReceivedRequest& row, const ReceivedRequest& record)
{
    return row.poke && row.conversation == record.conversation
           && row.poke->number == record.record->poke;
}

// The poke's row: its verdict, the first refusal's reason and how many others there were.
void Count(ReceivedRequest& row, const ReceivedRequest& record)
{
    PokeCount& count = *row.poke;
    ++count.records;
    if (record.check.valid)
        return;
    ++count.refused;
    row.check.valid = false;
    if (count.refused == 1)
        row.check.reason =
            "line " + std::to_string(record.record->line) + ": " + record.check.reason;
}

ReceivedRequest PokeRowOf(const ReceivedRequest& record)
{
    ReceivedRequest row;
    row.time = record.time;
    row.conversation = record.conversation;
    row.client = record.client;
    row.format = record.format;
    // Holds until Count() meets a refusal; Count() also adds the record that opened the row.
    row.check.valid = true;
    row.poke = PokeCount{record.record->poke};
    return row;
}

}  // namespace

void AppendRequestRows(std::vector<ReceivedRequest>& rows,
                       const std::vector<ReceivedRequest>& requests)
{
    for (const ReceivedRequest& request : requests) {
        if (!request.record) {
            rows.push_back(request);
            continue;
        }
        if (rows.empty() || !IsRowOf(rows.back(), request))
            rows.push_back(PokeRowOf(request));
        Count(rows.back(), request);
    }
}
