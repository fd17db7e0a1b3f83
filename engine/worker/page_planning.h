#pragma once
// A ticket's pages and paper turned into one document's page plan, once its page count (and page sizes)
// are known: the pages the selection asks for, each on the chosen paper of the queue, or on paper of its
// own size when the queue has it, else the nearest larger one, else A4.

#include "engine/batch/print_ticket.h"
#include "engine/common/page_plan.h"
#include "platform/orientation.h"

#include <QList>
#include <QSizeF>
#include <memory>

// The queue's size for a page of this size in points: the same size (within 2 mm, either way up), else the
// smallest that holds it, else A4 (the queue's, with its margins, or bare).
MediaSize PaperForPage(QSizeF pagePoints, const QList<MediaSize>& offered);

// The paper a ticket names on the queue (the queue's A4 for the default); nothing for ByPageSize.
std::optional<MediaSize> ChosenPaper(const PaperChoice& paper, const QList<MediaSize>& offered);

// The planner of a document printed with this ticket; each plan's papers are written to `papers`, in
// the plan's page order, for the jobs that send them.
PagePlanner MakePagePlanner(const PrintTicket& ticket, const QList<MediaSize>& offered,
                            Orientation orientation, std::shared_ptr<QList<MediaSize>> papers);
