#pragma once
// One batch as the worker takes it at start: fixed for its whole run, whatever the window does meanwhile.

#include "platform/job_options.h"
#include "platform/orientation.h"
#include "platform/print_destination.h"

#include <QStringList>
#include <chrono>

// The copies a batch may ask for; a batch asking for others prints nothing.
inline constexpr int kMinCopies = 1;
inline constexpr int kMaxCopies = 300;

// Standard sends each page as the rendered sheet; Fine sends the page's own vector content, placed where the
// sheet would put it.
enum class PrintQuality { Standard, Fine };

// Whether the batch follows the jobs it handed to a queue until they end, or ends a document at the hand-over
// (as Submitted).
enum class FollowUp { UntilJobsEnd, HandOverOnly };

struct Batch {
    QStringList documents; // in the order they print
    PrintDestination destination;
    int copies = 1;
    Orientation orientation = Orientation::Portrait; // the sheets' shape and the jobs' paper alike
    std::chrono::milliseconds pageTimeout{60'000};   // the longest one page may take to render
    PrintQuality quality = PrintQuality::Standard;
    JobOptions options; // sent with every job of the batch
    FollowUp followUp = FollowUp::UntilJobsEnd;
    // How long jobs are followed after the last document is handed over; documents whose jobs still wait
    // then end as Pending. Zero: until they end, or the batch is stopped or left.
    std::chrono::milliseconds followUpBound{0};
};
