#pragma once
// The window's table holds a row per request: an execute's frame is one, and so is a poke of
// "Targets", whatever number of records it carried. Its records are each a line of standard
// output and a row of the CSV log, and the target list shows what they told.

#include "velmo/requests/received_request.h"

#include <vector>

// Appends the rows of these requests, in the order received: the records of one poke become
// one row, also when they come in more than one batch, as long as that row is still the last.
void AppendRequestRows(std::vector<ReceivedRequest>& rows,
                       const std::vector<ReceivedRequest>& requests);
