#include "engine/worker/print_worker.h"

#include "engine/batch/print_job.h"
#include "engine/common/page_memory_budget.h"
#include "engine/common/render_cores.h"
#include "engine/followup/job_follower.h"
#include "engine/jobs/page_printer.h"
#include "engine/render_client/fine_document.h"
#include "engine/render_client/page_rasteriser.h"
#include "engine/worker/batch_tally.h"
#include "engine/worker/document_pipeline.h"
#include "engine/worker/followed_jobs.h"
#include "engine/worker/ordered_progress.h"
#include "engine/worker/page_planning.h"
#include "engine/worker/scratch_folder.h"
#include "engine/worker/second_pass_gate.h"
#include "engine/worker/two_pass_documents.h"
#include "platform/connection_watch.h"
#include "platform/file_finder.h"
#include "platform/file_names.h"
#include "platform/part_file.h"
#include "platform/sandboxed_child.h"
#include "platform/spooler.h"
#include "platform/system_message.h"
#include "platform/thread_priority.h"
#include "platform/usable_cores.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

QString fileName(const QString& path) {
    return path.section(QLatin1Char('/'), -1);
}

// The document's outcome as far as rendering goes; Printed when every page rendered.
DocumentOutcome renderedOutcome(const RenderOutcome& rendered) {
    DocumentOutcome outcome;
    outcome.pageCount = rendered.pageCount;
    outcome.pagesRendered = rendered.pagesRendered;
    outcome.detail = rendered.reason;
    outcome.mupdfError = rendered.mupdfError;
    switch (rendered.failure) {
    case RenderFailure::None:
        outcome.kind = OutcomeKind::Printed;
        break;
    case RenderFailure::CannotOpen:
        outcome.kind = OutcomeKind::CannotOpen;
        break;
    case RenderFailure::NotRegularFile:
        outcome.kind = OutcomeKind::NotRegularFile;
        break;
    case RenderFailure::PasswordMissing:
        outcome.kind = OutcomeKind::PasswordMissing;
        break;
    case RenderFailure::PasswordWrong:
        outcome.kind = OutcomeKind::PasswordWrong;
        break;
    case RenderFailure::NoPages:
        outcome.kind = OutcomeKind::NoPrintablePage;
        outcome.damaged = rendered.damaged;
        break;
    case RenderFailure::PageFailed:
        outcome.kind = OutcomeKind::PageFailed;
        break;
    case RenderFailure::PageTimedOut:
        outcome.kind = OutcomeKind::PageFailed;
        outcome.pageTimedOut = true;
        break;
    case RenderFailure::JobDocumentFailed:
        outcome.kind = OutcomeKind::JobDocumentFailed;
        break;
    case RenderFailure::PagesNotInDocument:
        outcome.kind = OutcomeKind::PagesNotInDocument;
        break;
    case RenderFailure::Stopped:
        outcome.kind = OutcomeKind::Stopped;
        outcome.detail.clear();
        outcome.mupdfError = 0;
        break;
    }
    return outcome;
}

// A document rendered into its own folder of the scratch folder, waiting for its jobs.
struct RenderedDocument {
    QString folder;
    QString folderError; // why the document's folder could not be made; empty when it was
    QStringList pageImages;
    QString jobFile;  // the fine mode's job document, made here instead of sheets
    int jobPages = 0; // the pages of jobFile
    QString note;
    RenderOutcome rendered;
    PagePlan plan;                            // as the planner made it: the pages' areas
    std::shared_ptr<QList<MediaSize>> papers; // each planned page's paper
    QString refusal; // the destination cannot honour the document's ticket: nothing was tried
};

// The printable areas and papers of the pages that made it into the job, for the jobs that send them.
JobPaper jobPaper(const RenderedDocument& document, const PrintTicket& ticket, int pages) {
    JobPaper paper;
    paper.tray = ticket.tray;
    paper.folder = document.folder;
    if (!document.papers)
        return paper;
    paper.media = document.papers->mid(0, pages);
    paper.areas = (document.plan.imposed() ? document.plan.sideAreas : document.plan.areas).mid(0, pages);
    return paper;
}

// The job paper of an imposed document drawn as sheets: the sides whose pages were all drawn, up to the
// first that misses one.
JobPaper imposedJobPaper(const RenderedDocument& document, const PrintTicket& ticket) {
    JobPaper paper;
    paper.tray = ticket.tray;
    paper.folder = document.folder;
    paper.border = document.plan.layout.border;
    const PagePlan& plan = document.plan;
    for (int side = 0; side < plan.sides.size(); ++side) {
        SheetSide sheets;
        sheets.upsideDown = plan.sides[side].upsideDown;
        for (const PlacedCell& cell : PlacedCells(plan, side)) {
            if (cell.position >= document.pageImages.size())
                return paper;
            sheets.sheets << cell.position;
            sheets.cells << cell.rect;
        }
        paper.sides << sheets;
        paper.areas << plan.sideAreas.value(side);
        if (document.papers)
            paper.media << document.papers->value(side);
    }
    return paper;
}

// How many of an imposed plan's sides the job holds: they go in order, each only whole.
int sidesSent(const RenderedDocument& document, const PrintTicket& ticket) {
    return document.jobFile.isEmpty() ? int(imposedJobPaper(document, ticket).sides.size())
                                      : document.jobPages;
}

// The document's pages on the first `sides` sides of its imposed plan.
QList<int> pagesOnSentSides(const RenderedDocument& document, const QList<int>& planned, int sides) {
    QList<int> pages;
    const PagePlan& plan = document.plan;
    for (int side = 0; side < std::min(sides, int(plan.sides.size())); ++side)
        for (const int position : plan.sides[side].cells)
            if (position >= 0 && position < planned.size() && planned[position] >= 0)
                pages << planned[position];
    return pages;
}

// The job's orientation: a turned layout turns the paper.
Orientation jobOrientation(Orientation batch, const PagePlan& plan) {
    if (!plan.imposed() || !plan.layout.turned)
        return batch;
    return batch == Orientation::Portrait ? Orientation::Landscape : Orientation::Portrait;
}

// Fine pages go as their vector content. The PDF destination writes black-and-white as gray sheets, which
// only the standard path makes.
bool printsFine(const Batch& batch, const PrintTicket& ticket) {
    return ticket.quality == PrintQuality::Fine &&
           !(batch.destination.isPdfFolder() && ticket.options.color == ColorMode::Monochrome);
}

RenderedDocument renderDocument(const Batch& batch, int index, const QString& folder,
                                OrderedProgress& progress, PageMemoryBudget& memory, RenderCores& cores,
                                const StopRequest* stop, const PrintTarget& target,
                                std::optional<DuplexPass> pass) {
    RenderedDocument document;
    document.folder = folder;
    const PrintTicket& ticket = batch.ticketFor(index);
    if (target.unknown.failure == SpoolFailure::None) {
        document.refusal = TicketRefusal(ticket, target.offered,
                                         target.destination.isPdfFolder() ? Spooler::kPdfDestination
                                                                          : target.destination.queue);
        if (!document.refusal.isEmpty())
            return document;
    }
    // Its turn first: a document waiting for the documents before it holds no folder yet.
    CoreLease core(cores, index, stop);
    if (!core) {
        document.rendered.failure = RenderFailure::Stopped;
        return document;
    }
    if (::mkdir(NativeFromPath(folder).constData(), 0700) != 0 && errno != EEXIST) {
        document.folderError = SystemMessage(errno);
        return document;
    }
    const QString& documentPath = batch.documents.at(index);
    RenderLimits limits;
    limits.stop = stop;
    limits.pageTimeout = batch.pageTimeout;
    limits.memory = &memory;
    limits.cores = &cores;
    limits.heldCore = &core;
    limits.queueIndex = index;
    if (batch.passwords)
        limits.passwords = batch.passwords->all();
    const auto onPage = [&](int pagesDone, int pageCount) {
        auto* event = new PrintProgressEvent(PrintProgressEvent::Kind::PageDone, index, documentPath);
        event->pagesDone = pagesDone;
        event->pageCount = pageCount;
        progress.post(event);
    };
    document.papers = std::make_shared<QList<MediaSize>>();
    PagePlanner planner = MakePagePlanner(ticket, target.offered.media, batch.orientation, document.papers);
    // The plan is kept for the jobs; it is made on this thread before any page is drawn.
    planner.plan = [inner = planner.plan, &document, &ticket, pass](int pageCount,
                                                                    const QList<QSizeF>& sizes) {
        document.plan = inner(pageCount, sizes);
        if (pass) {
            *document.papers = ValuesOfPass(*document.papers, *pass);
            document.plan =
                PlanOfPass(document.plan, *pass, ticket.jobOptions().sides == Sides::TwoSidedShortEdge);
        }
        return document.plan;
    };
    if (printsFine(batch, ticket)) {
        // The fine job is written by one render process, on the document's core.
        FineDocument fine =
            MakeFineDocument(documentPath, folder, target.area, batch.orientation, onPage, limits, planner);
        document.rendered = fine.rendered;
        document.jobFile = fine.jobFile;
        document.jobPages = fine.jobPages;
        document.note = fine.note;
        return document;
    }
    document.rendered = RenderDocumentPages(documentPath, folder, document.pageImages, batch.orientation,
                                            onPage, limits, planner);
    return document;
}

DocumentOutcome printDocument(const Batch& batch, int index, const RenderedDocument& document,
                              const PrintTarget& target, const StopRequest* stop, bool onePass) {
    const PrintTicket& ticket = batch.ticketFor(index);
    DocumentOutcome outcome = renderedOutcome(document.rendered);
    outcome.copiesRequested = ticket.copies;
    if (!document.refusal.isEmpty()) {
        outcome.kind = OutcomeKind::SettingNotSupported;
        outcome.detail = document.refusal;
        return outcome;
    }
    if (ticket.copies < kMinCopies || ticket.copies > kMaxCopies) {
        outcome.kind = OutcomeKind::CopiesOutOfRange;
        return outcome;
    }
    if (!document.folderError.isEmpty()) {
        outcome.kind = OutcomeKind::ScratchFolderFailed;
        outcome.detail = document.folderError;
        return outcome;
    }
    if (!ticket.pages.everyPage())
        for (const int page : document.plan.pages)
            if (page >= 0)
                outcome.chosenPages << page;
    outcome.note = document.rendered.note;
    if (!document.note.isEmpty())
        outcome.note =
            outcome.note.isEmpty() ? document.note : outcome.note + QStringLiteral("；") + document.note;
    // A page that did not render fails with every page after it, by the document's own page numbers,
    // whatever its ticket chose and in which order; the pages before it still print.
    QList<int> planned = document.plan.pages;
    if (planned.isEmpty()) {
        for (int page = 0; page < outcome.pageCount; ++page)
            planned << page;
    }
    const int rendered = std::min(outcome.pagesRendered, int(planned.size()));
    if (outcome.kind == OutcomeKind::PageFailed)
        outcome.failedPages = planned.mid(rendered);
    // Nothing prints after a stop.
    if (outcome.kind == OutcomeKind::Stopped || (document.pageImages.isEmpty() && document.jobFile.isEmpty()))
        return outcome;

    const QString name = fileName(batch.documents.at(index));
    PrintTarget documentTarget = target;
    documentTarget.options = ticket.jobOptions();
    // A pass of two-sided printing by hand goes one-sided, whatever the queue would do by default.
    if (onePass)
        documentTarget.options.sides = Sides::OneSided;
    documentTarget.orientation = jobOrientation(target.orientation, document.plan);
    const bool imposed = document.plan.imposed();
    const PagePrintOutcome printed =
        document.jobFile.isEmpty()
            ? PrintSheets(document.pageImages, documentTarget, ticket.copies, name, stop,
                          imposed ? imposedJobPaper(document, ticket)
                                  : jobPaper(document, ticket, int(document.pageImages.size())))
            : PrintJobDocument(document.jobFile, documentTarget, ticket.copies, name, stop,
                               jobPaper(document, ticket, document.jobPages));
    outcome.copiesAccepted = printed.copiesAccepted;
    outcome.copiesUnconfirmed = printed.copiesMaybeArrived;
    outcome.jobIds = printed.jobIds;
    outcome.jobUuids = printed.jobUuids;
    outcome.jobsPerCopy = printed.jobsPerCopy;
    if (!target.destination.isPdfFolder())
        outcome.queue = target.spooler.queueName();
    outcome.outputFiles = printed.outputFiles;
    if (printed.failure != OutcomeKind::Printed &&
        (outcome.kind == OutcomeKind::Printed || printed.failedCopy > 0)) {
        outcome.kind = printed.failure;
        outcome.detail = printed.detail;
        outcome.failedCopy = printed.failedCopy;
        outcome.printSystem = printed.printSystem;
        outcome.pageTimedOut = false;
    }
    if (outcome.kind == OutcomeKind::PageFailed) {
        if (outcome.copiesAccepted > 0)
            outcome.sentPages = imposed ? pagesOnSentSides(document, planned, sidesSent(document, ticket))
                                        : planned.mid(0, rendered);
        // A side goes only whole, and a booklet's sides do not follow the pages' order: what failed is
        // every page that did not go, drawn or not.
        if (imposed) {
            outcome.failedPages.clear();
            for (const int page : planned)
                if (page >= 0 && !outcome.sentPages.contains(page))
                    outcome.failedPages << page;
        }
        // A written file is as far as the PDF destination goes; the print system's jobs are confirmed
        // printed by the follow-up.
        if (target.destination.isPdfFolder() && outcome.copiesAccepted == outcome.copiesRequested)
            outcome.printedPages = outcome.sentPages;
    }
    return outcome;
}

// A full print system is waited for no longer than the batch follows its jobs.
std::chrono::milliseconds roomBound(const Batch& batch) {
    return batch.followUpBound > std::chrono::milliseconds::zero()
               ? std::min(batch.followUpBound, kRoomInQueueBound)
               : kRoomInQueueBound;
}

// A document's final DocumentDone event, counted.
PrintProgressEvent* documentDone(const Batch& batch, int index, const DocumentOutcome& outcome,
                                 BatchTally& tally) {
    auto* done =
        new PrintProgressEvent(PrintProgressEvent::Kind::DocumentDone, index, batch.documents.at(index));
    done->outcome = outcome;
    tally.documentDone(*done);
    return done;
}

// Every document of the batch fails alike without being tried, in queue order, until a stop.
void failEveryDocument(const Batch& batch, const DocumentOutcome& outcome, BatchTally& tally,
                       QObject* receiver, const StopRequest* stop) {
    for (qsizetype i = 0; i < batch.documents.size() && !StopRequested(stop); ++i)
        PostProgress(receiver, documentDone(batch, int(i), outcome, tally));
}

// How long a stop waits for the print system to confirm that the batch's jobs are withdrawn.
constexpr std::chrono::milliseconds kStopConfirmBound{1000};

// After the hand-over: the jobs are followed until they have all ended, the batch's bound has passed, or
// a stop or leaving ends it. A stop withdraws the jobs that have not printed; leaving leaves them queued.
void followJobs(JobFollower& follower, const Batch& batch, const StopRequest* stop) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = batch.followUpBound > std::chrono::milliseconds::zero()
                                        ? Clock::now() + batch.followUpBound
                                        : Clock::time_point::max();
    if (!StopRequested(stop) && follower.waitForAll(until, [stop] { return StopRequested(stop); }))
        return;
    if (stop && stop->leaving()) {
        follower.endFollowing(OutcomeKind::Pending);
        return;
    }
    if (!StopRequested(stop)) {
        follower.endFollowing(OutcomeKind::Pending);
        return;
    }
    follower.cancelAll();
    if (follower.waitForAll(Clock::now() + kStopConfirmBound, [stop] { return stop->leaving(); }))
        return;
    follower.endFollowing(OutcomeKind::Unconfirmed, QStringLiteral("打印系统没有确认撤回，作业可能仍会打印"));
}

// Between the passes of two-sided printing by hand, before the first back of `index` (its own, or the
// whole batch's first): waits for the print system to finish the fronts, then asks the user to turn the
// stack over and waits for the answer. False when the batch is stopped meanwhile.
bool turnStack(const Batch& batch, int index, TwoPassDocuments& passes, SecondPassGate& gate,
               QObject* receiver, const StopRequest* stop) {
    const bool wholeBatch = batch.ticket.manualDuplex == ManualDuplex::WholeBatch;
    const QList<int> group = wholeBatch ? passes.documentsBetweenPasses() : QList<int>{index};
    if (!passes.waitForFronts(group, stop))
        return false;
    // Fronts that did not all print get no backs: nothing is asked for them alone.
    const bool anyPrinted = std::any_of(group.begin(), group.end(), [&](int document) {
        const std::optional<DocumentOutcome> fronts = passes.frontsEnded(document);
        return fronts && fronts->printed();
    });
    if (!anyPrinted)
        return true;
    PostProgress(receiver,
                 new PrintProgressEvent(PrintProgressEvent::Kind::TurnStack, wholeBatch ? -1 : index,
                                        wholeBatch ? QString() : batch.documents.at(index)));
    return gate.waitForAnswer(stop);
}

// What comes of a document's backs before they print: they print (the fronts having printed), the document
// ends with its fronts' outcome (fronts that did not print; a blank back alone), or nothing more is said of
// it here (it ended with its fronts, or the batch was stopped: the stop says what the fronts came to).
struct BacksTurn {
    enum class Then { Print, End, Nothing };
    Then then = Then::Nothing;
    DocumentOutcome fronts;
};

BacksTurn beforeBacks(const Batch& batch, const QList<PrintItem>& items, int position,
                      const RenderedDocument& backs, TwoPassDocuments& passes, SecondPassGate& gate,
                      QObject* receiver, const StopRequest* stop) {
    const int index = items[position].document;
    const bool wholeBatch = batch.ticket.manualDuplex == ManualDuplex::WholeBatch;
    // A document of one side has only a blank back: alone, it is not worth turning the stack for (in the
    // whole batch's stack the blank keeps the sheets in step).
    const QList<PrintedSide>& sides = backs.plan.sides;
    const bool aloneWithBlank =
        !wholeBatch && !sides.isEmpty() &&
        std::all_of(sides.begin(), sides.end(), [](const PrintedSide& side) { return side.blank(); });
    const bool firstBacks =
        !wholeBatch || std::none_of(items.begin(), items.begin() + position,
                                    [](const PrintItem& item) { return item.pass == DuplexPass::Backs; });
    if (aloneWithBlank) {
        if (!passes.waitForFronts({index}, stop))
            return {};
    } else if (firstBacks && !turnStack(batch, index, passes, gate, receiver, stop)) {
        return {};
    }
    const std::optional<DocumentOutcome> fronts = passes.frontsEnded(index);
    if (!fronts)
        return {};
    passes.final(index);
    const bool print = fronts->printed() && !aloneWithBlank;
    return {print ? BacksTurn::Then::Print : BacksTurn::Then::End, *fronts};
}

void printDocuments(const Batch& batch, const QString& scratchFolder, BatchTally& tally, QObject* receiver,
                    PageMemoryBudget& memory, const StopRequest* stop, JobFollower* follower,
                    TwoPassDocuments& passes, SecondPassGate* gate) {
    if (batch.documents.isEmpty())
        return;
    // One render process a core this process may run on; as many documents in flight, the one printing
    // included, and never fewer than two, so the next document renders while this one's jobs are sent.
    RenderCores cores(UsableCores());
    const int inFlight = std::max(2, cores.count());
    std::vector<RenderedDocument> places(static_cast<size_t>(inFlight));
    OrderedProgress progress(receiver);
    // Pages are planned on the destination's paper and placed on its printable area as they are made: the
    // print system is asked first.
    PrintTarget target = AskPrintTarget(batch.destination, batch.orientation, stop);
    target.roomBound = roomBound(batch);
    // Two passes need the print system's word that the fronts have printed, and someone to answer.
    const QList<PrintItem> items = PrintOrder(batch, follower && gate);
    const auto render = [&](int position, int slot, OrderedProgress& to) {
        const PrintItem item = items[position];
        // The row's progress is the fronts': the backs render in silence, ahead of their turn.
        OrderedProgress silent(nullptr, item.document);
        places[size_t(slot)] = renderDocument(
            batch, item.document, scratchFolder + QStringLiteral("d%1/").arg(slot),
            item.pass == DuplexPass::Backs ? silent : to, memory, cores, stop, target, item.pass);
    };
    const auto print = [&](int position, int slot) {
        const PrintItem item = items[position];
        const int index = item.document;
        RenderedDocument& document = places[size_t(slot)];
        const auto clear = [&] {
            ClearScratchFolder(document.folder);
            if (!document.jobFile.isEmpty())
                QFile::remove(document.jobFile);
            document = {};
        };
        std::optional<DocumentOutcome> fronts;
        if (item.pass == DuplexPass::Backs) {
            const BacksTurn turn =
                beforeBacks(batch, items, position, document, passes, *gate, receiver, stop);
            if (turn.then != BacksTurn::Then::Print) {
                clear();
                return turn.then == BacksTurn::Then::End ? documentDone(batch, index, turn.fronts, tally)
                                                         : static_cast<PrintProgressEvent*>(nullptr);
            }
            fronts = turn.fronts;
        }
        PrintTarget sendTo = target;
        auto said = std::make_shared<std::atomic<bool>>(false);
        sendTo.waitingForRoom = [&progress, &batch, index, said] {
            if (!said->exchange(true))
                progress.post(new PrintProgressEvent(PrintProgressEvent::Kind::WaitingForRoom, index,
                                                     batch.documents.at(index)));
        };
        DocumentOutcome outcome = printDocument(batch, index, document, sendTo, stop, item.pass.has_value());
        clear();
        if (fronts)
            outcome = TwoPassDocuments::WithFronts(outcome);
        // The fronts are followed to their end before the backs are asked for; the document's own end comes
        // with its backs.
        if (item.pass == DuplexPass::Fronts && outcome.jobsToFollow()) {
            auto* handed = new PrintProgressEvent(PrintProgressEvent::Kind::HandedOver, index,
                                                  batch.documents.at(index));
            handed->outcome = outcome;
            progress.post(handed);
            tally.handedOver(index);
            passes.frontsFollowed(index);
            follower->follow(index, batch.documents.at(index), outcome);
            return static_cast<PrintProgressEvent*>(nullptr);
        }
        // A document cut short by a stop or by a copy that went unanswered has jobs of its own: they are
        // followed too, and withdrawn when the batch is stopped.
        const bool cutShortWithJobs =
            (outcome.kind == OutcomeKind::Stopped || outcome.kind == OutcomeKind::Unconfirmed) &&
            !outcome.queue.isEmpty() && !outcome.jobIds.isEmpty();
        // So are the jobs of the pages before one that did not render: they print, and only the print
        // system can say they did.
        const bool sentInPart =
            outcome.kind == OutcomeKind::PageFailed && !outcome.queue.isEmpty() && !outcome.jobIds.isEmpty();
        if ((outcome.jobsToFollow() || cutShortWithJobs || sentInPart) && follower) {
            // Said now, as the current document, so that it comes before anything the follower says.
            auto* handed = new PrintProgressEvent(PrintProgressEvent::Kind::HandedOver, index,
                                                  batch.documents.at(index));
            handed->outcome = outcome;
            progress.post(handed);
            tally.handedOver(index);
            follower->follow(index, batch.documents.at(index), outcome,
                             cutShortWithJobs && StopRequested(stop));
            return static_cast<PrintProgressEvent*>(nullptr);
        }
        if (outcome.jobsToFollow()) {
            DocumentOutcome submitted = outcome;
            submitted.kind = OutcomeKind::Submitted;
            return documentDone(batch, index, submitted, tally);
        }
        return documentDone(batch, index, outcome, tally);
    };
    RunDocumentPipeline(int(items.size()), render, print, progress, stop, {}, inFlight,
                        [&](int position) { return items[position].document; });
    // A stop between the passes: what the fronts came to is what the document comes to.
    for (const auto& [index, outcome] : passes.abandon())
        PostProgress(receiver, documentDone(batch, index, outcome, tally));
}

} // namespace

void ClearScratchFolder(const QString& scratchFolder) {
    for (const FoundEntry& entry : FindMatchingEntries(scratchFolder, QStringLiteral("*.png"))) {
        if (!entry.isDirectory)
            QFile::remove(entry.path);
    }
}

void PrintBatch(const Batch& batch, QObject* progressReceiver, const StopRequest* stop) {
    PageMemoryBudget memory(DefaultPageMemoryBudget());
    PrintBatch(batch, progressReceiver, stop, memory);
}

void PrintBatch(const Batch& batch, QObject* progressReceiver, const StopRequest* stop,
                PageMemoryBudget& memory, FollowedJobs* followed, SecondPassGate* gate) {
    BatchTally tally(batch.documents.size());
    TwoPassDocuments passes;
    QString outputFolder;
    if (batch.destination.isPdfFolder())
        outputFolder = Spooler().pdfOutputFolder();
    std::optional<JobFollower> follower;
    if (!batch.destination.isPdfFolder() && batch.followUp == FollowUp::UntilJobsEnd) {
        follower.emplace([&tally, &passes, progressReceiver](PrintProgressEvent* event) {
            // The end of a document's fronts is not its end: its backs are still to come.
            if (event->kind == PrintProgressEvent::Kind::DocumentDone && passes.takeFollowed(*event)) {
                delete event;
                return;
            }
            if (event->kind == PrintProgressEvent::Kind::DocumentDone)
                tally.documentDone(*event);
            PostProgress(progressReceiver, event);
        });
        if (followed)
            followed->attach(&*follower);
    }
    DocumentOutcome untried;
    untried.copiesRequested = batch.ticket.copies;
    if (batch.ownTickets.isEmpty() &&
        (batch.ticket.copies < kMinCopies || batch.ticket.copies > kMaxCopies)) {
        // Zero copies would report every document printed with nothing sent.
        untried.kind = OutcomeKind::CopiesOutOfRange;
        failEveryDocument(batch, untried, tally, progressReceiver, stop);
    } else {
        RemoveStaleScratchFolders();
        if (batch.destination.isPdfFolder())
            RemoveAbandonedPartFiles(outputFolder);
        const ScratchFolder scratch;
        if (scratch.isValid()) {
            printDocuments(batch, scratch.path(), tally, progressReceiver, memory, stop,
                           follower ? &*follower : nullptr, passes, gate);
        } else {
            untried.kind = OutcomeKind::ScratchFolderFailed;
            untried.detail = scratch.errorString();
            failEveryDocument(batch, untried, tally, progressReceiver, stop);
        }
        // The scratch folder goes before the hand-over is announced: whoever waits for it finds it gone.
    }
    // Every document gets its outcome: those a stop kept the batch from say so.
    for (int index : tally.unreached()) {
        DocumentOutcome unreached;
        unreached.kind = OutcomeKind::Stopped;
        unreached.reached = false;
        unreached.copiesRequested = batch.ticketFor(index).copies;
        PostProgress(progressReceiver, documentDone(batch, index, unreached, tally));
    }
    auto* handOver = new PrintProgressEvent(PrintProgressEvent::Kind::HandOverDone, -1, QString());
    handOver->totals = tally.totals();
    handOver->totals.stopped = StopRequested(stop);
    handOver->totals.outputFolder = outputFolder;
    PostProgress(progressReceiver, handOver);

    if (follower) {
        followJobs(*follower, batch, stop);
        if (followed)
            followed->attach(nullptr);
        follower.reset();
    }
    auto* end = new PrintProgressEvent(PrintProgressEvent::Kind::BatchDone, -1, QString());
    end->totals = tally.totals();
    end->totals.stopped = StopRequested(stop);
    end->totals.outputFolder = outputFolder;
    PostProgress(progressReceiver, end);
}

PrintWorker::PrintWorker(Batch batch, QObject* progressReceiver, WorkerPriority priority)
    : m_batch(std::move(batch)), m_receiver(progressReceiver), m_priority(priority) {}

PrintWorker::~PrintWorker() {
    requestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void PrintWorker::start() {
    if (m_thread.joinable())
        return;
    // From this thread, at its normal priority: render processes of later batches that are not in the
    // background must not inherit this one's lowered priority through the forking thread.
    PrepareSandboxedChildren();
    // Every deadline with the print system is kept by the watch: it runs at this thread's priority.
    ConnectionWatch::Start();
    m_thread = std::thread([this] {
        // Before anything else, so the rendering helper threads started from here inherit it.
        if (m_priority == WorkerPriority::Background)
            LowerThisThreadPriority();
        PageMemoryBudget memory(DefaultPageMemoryBudget());
        PrintBatch(m_batch, m_receiver, &m_stop, memory, &m_followed, &m_secondPass);
        const std::lock_guard lock(m_mutex);
        m_finished = true;
        m_finishedChanged.notify_all();
    });
}

bool PrintWorker::waitFor(std::chrono::milliseconds bound) {
    if (!m_thread.joinable())
        return true;
    {
        std::unique_lock lock(m_mutex);
        if (!m_finishedChanged.wait_for(lock, bound, [this] { return m_finished; }))
            return false;
    }
    m_thread.join();
    return true;
}

bool PrintWorker::running() const {
    const std::lock_guard lock(m_mutex);
    return m_thread.joinable() && !m_finished;
}
