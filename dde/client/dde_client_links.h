#pragma once
// The client's advise links: which of them its server's XTYP_ADVDATA may feed, and the filter
// that takes that data.

#include <string>

#include "dde/core/dde_instance.h"

namespace dde {

// Data of the conversation's own server alone, on its path, for a link it started; false when the
// filter could not be made.
bool WatchAdvise(DdeConversation& conversation);
// An advise start's flags (XTYPF_NODATA) make the link warm.
void AddLink(DdeConversation& conversation, const std::string& item, UINT format, UINT flags);
void RemoveLink(DdeConversation& conversation, const std::string& item, UINT format);

}  // namespace dde
