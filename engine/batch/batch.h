#pragma once
// One batch as the worker takes it at start: fixed for its whole run, whatever the window does meanwhile.

#include "engine/batch/print_ticket.h"
#include "platform/orientation.h"
#include "platform/print_destination.h"

#include <QList>
#include <QStringList>
#include <chrono>
#include <optional>

// The copies a batch may ask for; a batch asking for others prints nothing.
inline constexpr int kMinCopies = 1;
inline constexpr int kMaxCopies = 300;

// Whether the batch follows the jobs it handed to a queue until they end, or ends a document at the hand-over
// (as Submitted).
enum class FollowUp { UntilJobsEnd, HandOverOnly };

struct Batch {
    QStringList documents; // in the order they print
    PrintDestination destination;
    Orientation orientation = Orientation::Portrait; // the sheets' shape and the jobs' paper alike
    std::chrono::milliseconds pageTimeout{60'000};   // the longest one page may take to render
    PrintTicket ticket;                           // what every document prints as, unless it has its own
    QList<std::optional<PrintTicket>> ownTickets; // by document; missing or empty: the batch's ticket
    FollowUp followUp = FollowUp::UntilJobsEnd;
    // How long jobs are followed after the last document is handed over; documents whose jobs still wait
    // then end as Pending. Zero: until they end, or the batch is stopped or left.
    std::chrono::milliseconds followUpBound{0};

    const PrintTicket& ticketFor(qsizetype document) const {
        return document < ownTickets.size() && ownTickets[document] ? *ownTickets[document] : ticket;
    }
};
