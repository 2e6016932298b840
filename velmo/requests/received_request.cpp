/*
 * Turns raw execute data or one line of a poke into the same ReceivedRequest, and answers the
 * questions that its readers share: whether there is a position, who the client is and how its
 * bytes read.
 */
#include "velmo/requests/received_request.h"

ReceivedRequest ReadExecuteData(std::string_view data)
{
    ReceivedRequest request;
    request.byteCount = data.size();
    const std::size_t nul = data.find('\0');
    if (nul != std::string_view::npos)
        request.firstNul = nul;
    // Without a NUL, nul is npos and the whole data is the command. Four bytes "AB", NUL, "C" give
    // the command "AB", firstNul 2 and byteCount 4.
    request.command = std::string(data.substr(0, nul));
    return request;
}

ReceivedRequest ReadRecordLine(const TargetBatchLine& line)
{
    ReceivedRequest request;
    request.command = std::string(line.text);
    request.byteCount = line.text.size();
    ReceivedRecord record{line.number, ReadTargetRecord(line.text)};
    request.check.valid = record.check.record.has_value();
    request.check.reason = record.check.reason;
    // A missing coordinate becomes 0 here, so HasPosition() asks the record's own optionals
    // instead.
    request.check.latitude = record.check.latitude.value_or(0);
    request.check.longitude = record.check.longitude.value_or(0);
    request.record = std::move(record);
    return request;
}

bool HasPosition(const ReceivedRequest& request)
{
    // A frame refused for its position alone still names its fields.
    if (!request.record)
        return !request.check.label.empty();
    return request.record->check.latitude && request.record->check.longitude;
}

std::string ClientName(const ReceivedRequest& request)
{
    return request.client.empty() ? "conversation " + std::to_string(request.conversation)
                                  : request.client;
}

std::string DescribeBytes(const ReceivedRequest& request)
{
    if (request.poke)
        return std::to_string(request.poke->records)
               + (request.poke->records == 1 ? " record, " : " records, ")
               + std::to_string(request.poke->refused) + " refused";
    if (request.record)
        return "record of line " + std::to_string(request.record->line) + ", "
               + std::to_string(request.byteCount) + (request.byteCount == 1 ? " byte" : " bytes");
    std::string text =
        std::to_string(request.byteCount) + (request.byteCount == 1 ? " byte, " : " bytes, ");
    if (!request.firstNul)
        return text + "no NUL";
    // Offsets count from 0: of 39 bytes, a first NUL at 38 ends the data. An earlier one is
    // reported by its place, even if the last byte is a NUL too.
    if (*request.firstNul + 1 == request.byteCount)
        return text + "ended by a NUL";
    return text + "NUL at byte " + std::to_string(*request.firstNul);
}
