/*
 * Puts a batch's passes in order and keeps, under one mutex, a map from document index to how far
 * its fronts have come. An entry is made by frontsFollowed, moves on when takeFollowed consumes
 * the follower's event, and goes away through final, abandon or a last event after abandon.
 * waitForFronts sleeps on the condition that takeFollowed signals.
 */
#include "engine/worker/two_pass_documents.h"

#include <chrono>

QList<PrintItem> PrintOrder(const Batch& batch, bool twoPasses) {
    QList<PrintItem> order;
    QList<PrintItem> backs;
    const bool wholeBatch = batch.ticket.manualDuplex == ManualDuplex::WholeBatch;
    for (int index = 0; index < int(batch.documents.size()); ++index) {
        if (!twoPasses || batch.ticketFor(index).manualDuplex == ManualDuplex::Off) {
            order << PrintItem{index, std::nullopt};
            continue;
        }
        // Documents 0 and 1, both by hand: WholeBatch gives fronts 0, fronts 1, backs 0, backs 1;
        // otherwise fronts 0, backs 0, fronts 1, backs 1.
        order << PrintItem{index, DuplexPass::Fronts};
        (wholeBatch ? backs : order) << PrintItem{index, DuplexPass::Backs};
    }
    return order + backs;
}

void TwoPassDocuments::frontsFollowed(int index) {
    const std::lock_guard lock(m_mutex);
    m_documents[index] = Document{};
}

bool TwoPassDocuments::takeFollowed(PrintProgressEvent& done) {
    const std::lock_guard lock(m_mutex);
    const auto found = m_documents.find(done.index);
    if (found == m_documents.end())
        return false;
    // The state changes with the first event, so a later one for the same index falls through and
    // is reported as final.
    if (found->second.state == State::FrontsFollowed) {
        found->second.state = State::FrontsEnded;
        found->second.fronts = done.outcome;
        m_changed.notify_all();
        return true;
    }
    // After abandon no backs follow, so this event is the document's last: printed fronts become
    // Stopped, while other outcomes stay as they came.
    if (found->second.state == State::Abandoned) {
        if (done.outcome.printed())
            done.outcome = OnlyFrontsPrinted(done.outcome);
        m_documents.erase(found);
    }
    return false;
}

bool TwoPassDocuments::waitForFronts(const QList<int>& group, const StopRequest* stop) {
    std::unique_lock lock(m_mutex);
    // An index missing from the map does not hold up the wait.
    const auto followed = [&] {
        for (const int index : group) {
            const auto found = m_documents.find(index);
            if (found != m_documents.end() && found->second.state == State::FrontsFollowed)
                return true;
        }
        return false;
    };
    // The stop request has no signal of its own: look at it now and then.
    while (followed() && !StopRequested(stop))
        m_changed.wait_for(lock, std::chrono::milliseconds(50));
    // The stop is asked again because it wins even when all the fronts have ended.
    return !StopRequested(stop);
}

QList<int> TwoPassDocuments::documentsBetweenPasses() const {
    const std::lock_guard lock(m_mutex);
    QList<int> group;
    for (const auto& [index, document] : m_documents) {
        if (document.state != State::Abandoned)
            group << index;
    }
    return group;
}

std::optional<DocumentOutcome> TwoPassDocuments::frontsEnded(int index) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_documents.find(index);
    if (found == m_documents.end() || found->second.state != State::FrontsEnded)
        return std::nullopt;
    return found->second.fronts;
}

void TwoPassDocuments::final(int index) {
    const std::lock_guard lock(m_mutex);
    m_documents.erase(index);
}

std::map<int, DocumentOutcome> TwoPassDocuments::abandon() {
    const std::lock_guard lock(m_mutex);
    std::map<int, DocumentOutcome> ended;
    for (auto document = m_documents.begin(); document != m_documents.end();) {
        if (document->second.state == State::FrontsEnded) {
            const DocumentOutcome& fronts = document->second.fronts;
            ended[document->first] = fronts.printed() ? OnlyFrontsPrinted(fronts) : fronts;
            document = m_documents.erase(document);
            continue;
        }
        // Kept, not erased: takeFollowed needs the mark to turn the outcome still to come into the
        // final one.
        document->second.state = State::Abandoned;
        ++document;
    }
    return ended;
}

DocumentOutcome TwoPassDocuments::OnlyFrontsPrinted(DocumentOutcome fronts) {
    fronts.kind = OutcomeKind::Stopped;
    fronts.detail = QStringLiteral("正面已打印，反面没有打印");
    return fronts;
}

DocumentOutcome TwoPassDocuments::WithFronts(DocumentOutcome backs) {
    // Printed, Pending and Submitted backs pass unchanged; any other outcome gets the note about
    // the fronts ahead of its own detail.
    if (!backs.printed() && backs.kind != OutcomeKind::Pending && backs.kind != OutcomeKind::Submitted)
        backs.detail = backs.detail.isEmpty() ? QStringLiteral("正面已打印")
                                              : QStringLiteral("正面已打印；") + backs.detail;
    return backs;
}
