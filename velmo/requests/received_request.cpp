#include "velmo/requests/received_request.h"

ReceivedRequest ReadExecuteData(std::string_view data)
{
    ReceivedRequest request;
    request.byteCount = data.size();
    const std::size_t nul = data.find('\0');
    if (nul != std::string_view::npos)
        request.firstNul = nul;
    request.command = std::string(data.substr(0, nul));
    return request;
}

std::string ClientName(const ReceivedRequest& request)
{
    return request.client.empty() ? "conversation " + std::to_string(request.conversation)
                                  : request.client;
}

std::string DescribeBytes(const ReceivedRequest& request)
{
    std::string text =
        std::to_string(request.byteCount) + (request.byteCount == 1 ? " byte, " : " bytes, ");
    if (!request.firstNul)
        return text + "no NUL";
    if (*request.firstNul + 1 == request.byteCount)
        return text + "ended by a NUL";
    return text + "NUL at byte " + std::to_string(*request.firstNul);
}
