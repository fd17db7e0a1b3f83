#include "engine/followup/job_fates.h"

#include "engine/followup/printer_reasons.h"

#include <QStringList>

CopyFate FateOfJob(const std::optional<JobStatus>& status, const QByteArray& knownUuid) {
    // A print system forgets finished jobs when it keeps no history or its list is full, and every job it
    // had not written down when it restarts; it may then give the id to a later job.
    if (!status)
        return CopyFate::Unconfirmed;
    if (!knownUuid.isEmpty() && !status->uuid.isEmpty() && status->uuid != knownUuid)
        return CopyFate::Unconfirmed;
    switch (status->state) {
    case JobStatus::State::Completed:
        return CopyFate::Printed;
    case JobStatus::State::Aborted:
        return CopyFate::Failed;
    case JobStatus::State::Canceled:
        return CopyFate::Cancelled;
    case JobStatus::State::Waiting:
    case JobStatus::State::Held:
    case JobStatus::State::Unknown:
        return CopyFate::Waiting;
    }
    return CopyFate::Waiting;
}

QString WhyUnconfirmed(const std::optional<JobStatus>& status, const QByteArray& knownUuid) {
    if (status && !knownUuid.isEmpty() && status->uuid != knownUuid)
        return QStringLiteral("打印系统重新启动过，作业编号已给了另一个作业");
    return QStringLiteral("打印系统已不记得这个作业（它不保留作业记录、记录已满，或重新启动过）");
}

QString WhyNotCompleted(const JobStatus& job) {
    QStringList texts;
    for (const QString& keyword : job.reasons) {
        const QString text = PrinterReasonText(keyword);
        if (!text.isEmpty() && keyword != QLatin1String("job-canceled-by-user") &&
            keyword != QLatin1String("aborted-by-system") &&
            keyword != QLatin1String("job-aborted-by-system"))
            texts << text;
    }
    if (!job.printerMessage.isEmpty())
        texts << job.printerMessage;
    return texts.join(QStringLiteral("；"));
}

DocumentOutcome FinalOutcome(const DocumentOutcome& handedOver, const std::vector<CopyEnd>& copies) {
    DocumentOutcome outcome = handedOver;
    int firstFailed = 0;
    int firstCancelledElsewhere = 0;
    int firstUnconfirmed = 0;
    bool cancelledByUs = false;
    for (size_t i = 0; i < copies.size(); ++i) {
        const CopyEnd& copy = copies[i];
        const int number = int(i) + 1;
        switch (copy.fate) {
        case CopyFate::Printed:
            ++outcome.copiesPrinted;
            break;
        case CopyFate::Failed:
            ++outcome.copiesFailed;
            firstFailed = firstFailed ? firstFailed : number;
            break;
        case CopyFate::Cancelled:
            ++outcome.copiesCancelled;
            cancelledByUs = cancelledByUs || copy.cancelledByUs;
            if (!copy.cancelledByUs)
                firstCancelledElsewhere = firstCancelledElsewhere ? firstCancelledElsewhere : number;
            break;
        case CopyFate::Unconfirmed:
        case CopyFate::Waiting: // not an end: counted as what it is, a copy nobody can vouch for
            ++outcome.copiesUnconfirmed;
            firstUnconfirmed = firstUnconfirmed ? firstUnconfirmed : number;
            break;
        }
    }
    if (handedOver.kind == OutcomeKind::PageFailed) {
        // A page did not render: the document failed whatever its jobs did. The pages that went out count
        // as printed only when the print system says every copy's job completed.
        if (!copies.empty() && outcome.copiesPrinted == int(copies.size()) &&
            outcome.copiesAccepted == outcome.copiesRequested)
            outcome.printedPages = outcome.sentPages;
        return outcome;
    }
    if (firstFailed > 0 || firstCancelledElsewhere > 0) {
        // The lower copy names the failure, as a refused copy does.
        const bool aborted =
            firstFailed > 0 && (firstCancelledElsewhere == 0 || firstFailed < firstCancelledElsewhere);
        outcome.failedCopy = aborted ? firstFailed : firstCancelledElsewhere;
        outcome.kind = aborted ? OutcomeKind::JobAborted : OutcomeKind::JobCanceled;
        outcome.detail = WhyNotCompleted(copies[size_t(outcome.failedCopy - 1)].status);
        return outcome;
    }
    if (handedOver.kind == OutcomeKind::Unconfirmed) {
        // A copy sent whole went unanswered: the batch's own word on it stands, with how the others ended.
        outcome.detail = QStringLiteral("%1；%2").arg(handedOver.detail, CopyCounts(outcome));
        return outcome;
    }
    if (firstUnconfirmed > 0) {
        outcome.kind = OutcomeKind::Unconfirmed;
        outcome.failedCopy = firstUnconfirmed;
        outcome.detail =
            QStringLiteral("%1（%2）").arg(CopyCounts(outcome), copies[size_t(firstUnconfirmed - 1)].why);
        return outcome;
    }
    // A document a stop cut short while its copies were being sent is stopped whatever its jobs did.
    if (cancelledByUs || handedOver.kind == OutcomeKind::Stopped) {
        outcome.kind = OutcomeKind::Stopped;
        QString detail = outcome.copiesPrinted > 0 && outcome.copiesCancelled > 0
                             ? QStringLiteral("已打印 %1 份，取消了其余 %2 份")
                                   .arg(outcome.copiesPrinted)
                                   .arg(outcome.copiesCancelled)
                             : CopyCounts(outcome);
        if (outcome.copiesAccepted < outcome.copiesRequested)
            detail = QStringLiteral("已送出 %1/%2 份，%3")
                         .arg(outcome.copiesAccepted)
                         .arg(outcome.copiesRequested)
                         .arg(detail);
        outcome.detail = detail;
        return outcome;
    }
    outcome.kind = OutcomeKind::Printed;
    return outcome;
}
