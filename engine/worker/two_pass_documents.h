#pragma once
// The documents of a batch printed two-sided by hand, between their passes: the print system's word on
// each one's fronts, which the batch waits for before it asks the user to turn the stack over, and what
// each one comes to when a stop ends the batch between its passes. Safe from the batch's thread and its
// follower's.

#include "engine/batch/batch.h"
#include "engine/batch/print_job.h"
#include "engine/common/manual_duplex.h"
#include "engine/common/stop_request.h"

#include <QList>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

// One document in one pass through the batch: the whole document, or one side of its sheets.
struct PrintItem {
    int document = 0;
    std::optional<DuplexPass> pass;
};

// The order of a batch's passes: a document printed two-sided by hand has its fronts, then its backs;
// with the batch's ticket asking it for the whole batch, every document's fronts (or the whole document,
// for one printed as usual) come before all the backs.
QList<PrintItem> PrintOrder(const Batch& batch, bool twoPasses);

class TwoPassDocuments {
public:
    // The fronts of `index` went to the print system; their end is awaited.
    void frontsFollowed(int index);
    // A DocumentDone of the follower: true when it is about fronts, taken here (not final); otherwise its
    // outcome is made to say what printed when the document will get no backs.
    bool takeFollowed(PrintProgressEvent& done);
    // Waits until the fronts of every document of `group` have ended, or a stop; false on the stop.
    bool waitForFronts(const QList<int>& group, const StopRequest* stop);
    // The documents with fronts followed or ended, not yet final: the group of a whole-batch turn.
    QList<int> documentsBetweenPasses() const;
    // How the fronts of `index` ended, once they have; none when the document is not between its passes.
    std::optional<DocumentOutcome> frontsEnded(int index) const;
    // The document has its final outcome (or its backs went): nothing more is said of it here.
    void final(int index);
    // The batch ends before their backs: the final outcome of each document whose fronts have ended, by
    // index; documents whose fronts are still followed get theirs from the follower, through takeFollowed.
    std::map<int, DocumentOutcome> abandon();

    // A document whose fronts printed and whose backs never went.
    static DocumentOutcome OnlyFrontsPrinted(DocumentOutcome fronts);
    // The backs' outcome as the document's, for a document whose fronts printed: it tells of them too. Both
    // passes plan the same pages, so the backs' chosen pages are the document's.
    static DocumentOutcome WithFronts(DocumentOutcome backs);

private:
    enum class State { FrontsFollowed, FrontsEnded, Abandoned };
    struct Document {
        State state = State::FrontsFollowed;
        DocumentOutcome fronts;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, Document> m_documents;
};
