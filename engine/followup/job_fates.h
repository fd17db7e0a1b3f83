#pragma once
// How a followed job stands, read from what the print system says of it now, and what a document comes to
// once each of its copies' jobs has ended. Plain functions: the follower asks, these decide.

#include "engine/batch/print_job.h"
#include "platform/print_system_client.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

enum class CopyFate {
    Waiting,     // pending, held, printing, or a state not known: it may still print
    Printed,     // the print system says the job completed
    Failed,      // the print system aborted it
    Cancelled,   // cancelled, by us or someone else
    Unconfirmed, // the print system no longer knows it (or knows another job by its id)
};

// The fate of one job: `status` as read now, none when the print system does not know the id; `knownUuid`
// the job-uuid first seen for the id, empty before.
CopyFate FateOfJob(const std::optional<JobStatus>& status, const QByteArray& knownUuid);

// Why a job's fate is Unconfirmed, in Chinese.
QString WhyUnconfirmed(const std::optional<JobStatus>& status, const QByteArray& knownUuid);

// How one copy's job ended.
struct CopyEnd {
    CopyFate fate = CopyFate::Waiting;
    bool cancelledByUs = false; // Cancelled: withdrawn by the batch's stop or the user's withdrawal
    JobStatus status;           // as last read; the reasons and message for Failed and Cancelled
    QString why;                // Unconfirmed: why
};

// The final outcome of a document whose copies were all accepted (`handedOver`), from how each copy's
// job ended, in copy order (none Waiting). Printed when every copy printed; an aborted job or one
// cancelled by someone else fails it; else a copy that cannot be confirmed makes it Unconfirmed; else
// copies withdrawn by us, or a document a stop cut short while sending (handedOver Stopped), make it
// Stopped. A document a page of which did not render (handedOver PageFailed) stays failed so, its sent
// pages printed only when every copy's job completed. The copy counts always add up to the copies accepted.
DocumentOutcome FinalOutcome(const DocumentOutcome& handedOver, const std::vector<CopyEnd>& copies);

// Why a job did not complete, in the print system's words where it has some.
QString WhyNotCompleted(const JobStatus& job);
