// A page's list of step IDs brought up to date without reading the page
// again, for a tape that only grew since the list was read.
#pragma once

#include "viewer/text/QueryBuilder.h"
#include "viewer/window/PageJob.h"

namespace ruvaro::tape {
class TapeReader;
}

namespace ruvaro::viewer {

// The list of a page of query once steps were added to the tape and none
// was corrected or voided since the list ids was read: the rows the page's
// statement lists among the new steps, each in its place (for an ordered
// page found by a binary search in the page's order, which reads the numbers
// of about twenty listed steps; at the end for a page in tape order), the
// rows listed before as they were. nullptr when they cannot be placed so (a
// number that is not a plain one, a listed step gone, the file failing): the
// page is then read again whole. The caller holds the reader's snapshot.
// added: the new rows' IDs, in the page's order.
PageIds GrownList(tape::TapeReader& reader, const Query& query, const StepIdList& ids,
                  std::vector<std::int64_t>& added);

}  // namespace ruvaro::viewer
