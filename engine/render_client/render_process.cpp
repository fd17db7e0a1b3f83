/*
 * Runs documents through helper child processes by sending request packets over a socket and
 * waiting for the replies. A RenderProcessLease takes an idle child from the pool or starts one,
 * OpenInRenderProcess hands it a document, and then renderPage or writeFineJob exchanges packets
 * with it until a closing reply arrives. The waits go through await, which turns silence, a stop
 * request or a closed socket into an outcome that the caller answers by ending the child. The flag
 * m_idle links these steps: it is cleared once a request is sent and set again only by a
 * well-formed final reply, so a child left in mid-conversation does not return to the pool. The
 * pool is shared by the whole program and guarded by a mutex, while a leased process has no lock
 * of its own.
 */
#include "engine/render_client/render_process.h"

#include "engine/common/page_memory_budget.h"
#include "engine/common/render_protocol.h"
#include "platform/packet_socket.h"
#include "platform/thread_priority.h"
#include "platform/usable_cores.h"

#include <QFileInfo>
#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__ below. The
// test is nested because a preprocessor without __has_feature could not parse both conditions in
// one #if.
#define TARNWICK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TARNWICK_ASAN 1
#endif

namespace {

// How often a wait looks at the stop request.
constexpr std::chrono::milliseconds kStopPoll{20};
// Address space beyond the page memory: the program and its libraries, thread stacks, malloc's arenas,
// MuPDF's store and fonts.
constexpr std::size_t kProcessAddressSpace = std::size_t{1} << 30;
// Idle processes kept for the next documents: one a core this process may run on, as a batch draws with.
std::size_t keptProcesses() {
    // Worked out once and then fixed. The floor of two applies on a single core: 1 usable core
    // keeps 2 processes, 8 cores keep 8.
    static const std::size_t kept = std::size_t(std::max(2, UsableCores()));
    return kept;
}

// The messages name the page's own bound, without the kill grace that was waited on top of it.
PageResult timedOut(std::chrono::milliseconds bound) {
    return {QStringLiteral("渲染超过 %1 毫秒").arg(bound.count()),
            QStringLiteral("cannot render page: it took longer than %1 ms").arg(bound.count()),
            RenderFailure::PageTimedOut};
}

PageResult stopped() {
    return {QStringLiteral("已停止"), QStringLiteral("cannot render page: stopped"), RenderFailure::Stopped};
}

// Holds only processes that no lease owns: take moves one out and give moves it back, so two
// leases cannot share a child.
class Pool {
public:
    static Pool& instance() {
        static Pool* pool = new Pool; // never destroyed: its children die with the program
        return *pool;
    }

    // One with this address space, started at this scheduling priority: a background batch's children
    // must not serve a batch at normal priority, nor the other way round. Those kept at another priority
    // end: batches of one kind follow each other.
    std::unique_ptr<RenderProcess> take(std::size_t addressSpace, int nice) {
        std::unique_ptr<RenderProcess> found;
        // Locals are destroyed in reverse order, so this must stay declared before the lock: the
        // mutex is then released first, and other threads need not wait while the children are
        // killed.
        std::vector<std::unique_ptr<RenderProcess>> dropped; // killed outside the lock
        std::lock_guard lock(m_mutex);
        for (auto it = m_idle.begin(); it != m_idle.end();) {
            if ((*it)->nice() != nice) {
                dropped.push_back(std::move(*it));
                it = m_idle.erase(it);
            } else {
                ++it;
            }
        }
        // The address space must match exactly, because the limit was set when the child started.
        // A child with a larger one is passed over, not lent in its place. The oldest match is
        // taken.
        const auto match = std::find_if(m_idle.begin(), m_idle.end(), [&](const auto& process) {
            return process->addressSpace() == addressSpace;
        });
        if (match != m_idle.end()) {
            found = std::move(*match);
            m_idle.erase(match);
        }
        return found;
    }

    void give(std::unique_ptr<RenderProcess> process) {
        std::unique_ptr<RenderProcess> dropped; // killed outside the lock
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(process));
        // One process is added per call, so dropping one is enough to get back to the limit. The
        // front is the one given back longest ago: with 8 kept, a ninth pushes out the oldest.
        if (m_idle.size() > keptProcesses()) {
            dropped = std::move(m_idle.front());
            m_idle.erase(m_idle.begin());
        }
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<RenderProcess>> m_idle;
};

} // namespace

std::size_t RenderProcessAddressSpace(std::size_t budgetBytes) {
    // The need is asked for a strip one pixel wide that holds the highest pixel count allowed, so
    // that a single page of that size still fits when the batch's budget is smaller. A budget of 4
    // GiB, if above that need, gives 5 GiB.
    const std::size_t largestPage = PageMemoryNeed(1, std::size_t(kMaxPagePixels));
    return std::max(budgetBytes, largestPage) + kProcessAddressSpace;
}

std::size_t RenderProcessAddressSpace(const RenderLimits& limits) {
    return RenderProcessAddressSpace(limits.memory ? limits.memory->bytes() : DefaultPageMemoryBudget());
}

namespace {

// Flattens the plan into parallel lists for the packet: papers and printables share one index, and
// the side lists share another, so each round must append to all the lists of its group.
FineJobRequest fineJobRequest(const PagePlan& plan, const QString& outputPath) {
    FineJobRequest request;
    request.pages = QList<qint32>(plan.pages.begin(), plan.pages.end());
    for (const PrintableArea& area : plan.areas) {
        request.papers << area.paper;
        request.printables << area.printable;
    }
    request.outputPath = outputPath;
    // One resolution goes with the whole job, taken from the first area; a plan without areas
    // sends 0.
    request.dpi = plan.areas.isEmpty() ? 0 : plan.areas.first().dpi;
    request.border = plan.layout.border;
    // Stops at the shorter list, since a side needs its own area to be described: 3 sides with 2
    // areas send 2 sides.
    for (int side = 0; side < plan.sides.size() && side < plan.sideAreas.size(); ++side) {
        request.sidePapers << plan.sideAreas[side].paper;
        request.sidePrintables << plan.sideAreas[side].printable;
        QList<qint32> cells;
        QList<QRectF> rects;
        for (const PlacedCell& cell : PlacedCells(plan, side)) {
            cells << cell.position;
            rects << cell.rect;
        }
        request.sideCells << cells;
        request.sideRects << rects;
        request.sidesUpsideDown << plan.sides[side].upsideDown;
    }
    return request;
}

} // namespace

bool OpenInRenderProcess(const RenderProcessLease& process, const DocumentFile& file,
                         const QByteArray& nativePath, const QString& scratchFolder, Orientation orientation,
                         const RenderLimits& limits, RenderOutcome& outcome, QList<QSizeF>* pageSizes) {
    // The lease has already tried to start a process, so its error is the reason shown to the
    // user.
    if (!process) {
        ReportRenderFailure(QStringLiteral("cannot open document: cannot start the render process"));
        outcome.failure = RenderFailure::CannotOpen;
        outcome.reason = process.error();
        return false;
    }
    const OpenOutcome opened =
        process->open(file, nativePath, scratchFolder, orientation, limits, pageSizes != nullptr);
    // Copied before the failure check, so the caller gets the reply's page count and sizes when
    // the open failed as well.
    outcome.pageCount = opened.pageCount;
    if (pageSizes)
        *pageSizes = opened.pageSizes;
    if (!opened.result.failed())
        return true;
    // A stop is the caller's own wish: its failure kind is passed on, but neither a log line nor a
    // reason.
    const bool stopped = opened.result.failure == RenderFailure::Stopped;
    if (!stopped)
        ReportRenderFailure(opened.result.logLine);
    outcome.failure = opened.result.failure;
    outcome.mupdfError = opened.result.mupdfError;
    outcome.damaged = opened.damaged;
    // A document without pages has no reason: its kind says it.
    if (!opened.noPages && !stopped)
        outcome.reason = opened.result.reason;
    return false;
}

// From the programs' folder to the helper's as installed; the build names it from its install folders.
#ifndef TARNWICK_RENDER_HELPER_INSTALLED
#define TARNWICK_RENDER_HELPER_INSTALLED "../libexec/tarnwick/tarnwick-render"
#endif

QByteArray RenderHelperPath() {
    // The environment variable wins over the search and is returned as it stands.
    const QByteArray named = qgetenv("TARNWICK_RENDER_HELPER");
    if (!named.isEmpty())
        return named;
    // Resolves the link to the real program file, so the helper is looked for beside the program
    // itself even when it was launched through a symbolic link. An empty result skips the search.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty()) {
        const QString folder = QFileInfo(self).absolutePath();
        for (const QString& beside : {folder + QStringLiteral("/tarnwick-render"),
                                      folder + QStringLiteral("/" TARNWICK_RENDER_HELPER_INSTALLED)}) {
            if (QFileInfo(beside).isExecutable())
                return QFile::encodeName(QFileInfo(beside).absoluteFilePath());
        }
    }
#ifdef TARNWICK_RENDER_HELPER_BUILT
    return TARNWICK_RENDER_HELPER_BUILT;
#else
    return "tarnwick-render";
#endif
}

RenderProcess::RenderProcess(SandboxedChild child, std::size_t addressSpace, int nice)
    : m_child(std::move(child)), m_addressSpace(addressSpace), m_nice(nice) {}

RenderProcess::~RenderProcess() {
    kill();
}

std::unique_ptr<RenderProcess> RenderProcess::start(std::size_t addressSpaceBytes, QString* error) {
#ifdef TARNWICK_ASAN
    // The sanitizer's shadow memory is terabytes of address space.
    const std::size_t limit = std::size_t(RLIM_INFINITY);
#else
    // The limit applies to the whole child, so it has to cover its program and libraries as well
    // as page memory; RenderProcessAddressSpace adds that room.
    const std::size_t limit = addressSpaceBytes;
#endif
    SandboxedChild child = StartSandboxedChild(RenderHelperPath(), limit);
    if (!child.valid()) {
        if (error)
            *error = QStringLiteral("无法启动渲染进程：") + child.error;
        return nullptr;
    }
    // The requested address space is recorded even when the sanitizer build lifts the real limit,
    // so that the pool can still match it. The priority is that of the starting thread. The
    // constructor is private, which rules out make_unique.
    return std::unique_ptr<RenderProcess>(
        new RenderProcess(std::move(child), addressSpaceBytes, ThisThreadNice()));
}

bool RenderProcess::reusable() const {
    if (!m_child.valid() || !m_idle)
        return false;
    // An idle child says nothing: anything to read, or a hang-up, means it is gone.
    pollfd state{m_child.socket.get(), POLLIN, 0};
    // A zero timeout makes this a look, not a wait. Hang-ups and errors are reported by poll
    // without being asked for, and a failing poll returns -1, so only a quiet, open socket counts
    // as reusable.
    return ::poll(&state, 1, 0) == 0;
}

void RenderProcess::kill() {
    if (!m_child.valid())
        return;
    // The handles are cleared as the child ends, because a pid that has been collected can be
    // given to an unrelated process.
    m_child.socket.reset();
    KillSandboxedChild(m_child.pid);
    m_child.pid = -1;
}

PageResult RenderProcess::died(const char* what) {
    m_child.socket.reset();
    // Called for a child that seems gone already, to collect its wait status: on Linux a status of
    // 9 is logged as "signal 9" and 256 as "status 1". The failure is PageFailed, which open
    // replaces with CannotOpen.
    const int status = KillSandboxedChild(m_child.pid);
    m_child.pid = -1;
    const QString end = DescribeChildEnd(status);
    return {QStringLiteral("渲染进程%1").arg(end),
            QStringLiteral("%1: the render process ended (%2)")
                .arg(QLatin1String(what), status >= 0 && WIFSIGNALED(status)
                                              ? QStringLiteral("signal %1").arg(WTERMSIG(status))
                                              : QStringLiteral("status %1").arg(WEXITSTATUS(status))),
            RenderFailure::PageFailed};
}

RenderProcess::Awaited RenderProcess::await(QByteArray& packet,
                                            std::chrono::steady_clock::time_point deadline,
                                            const StopRequest* stop) {
    for (;;) {
        // Looked at before the deadline, so a stop wins when both have come. The packet is
        // meaningful only when Message is returned.
        if (StopRequested(stop))
            return Awaited::Stopped;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Awaited::TimedOut;
        // Waits in slices of at most 20 ms so that a stop is noticed soon. The cast rounds down,
        // and the extra millisecond keeps the last slice from being zero and spinning: 0.4 ms left
        // waits 1 ms, 300 ms left waits 20 ms.
        const auto wait =
            std::min(kStopPoll, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                    std::chrono::milliseconds(1));
        switch (ReceivePacket(m_child.socket.get(), packet, wait)) {
        case PacketWait::Received:
            return Awaited::Message;
        case PacketWait::Closed:
            return Awaited::Died;
        // Only this slice ran out; the loop looks at the stop and the real deadline again.
        case PacketWait::TimedOut:
            break;
        }
    }
}

OpenOutcome RenderProcess::open(const DocumentFile& file, const QByteArray& nativePath,
                                const QString& scratchFolder, Orientation orientation,
                                const RenderLimits& limits, bool wantPageSizes) {
    OpenOutcome outcome;
    OpenRequest request;
    request.pageSizes = wantPageSizes;
    request.nativePath = nativePath;
    request.scratchFolder = scratchFolder;
    request.orientation = int(orientation);
    // The child is told the bare bound, while the deadline below adds the grace: with 10000 ms it
    // has until 10500 ms to answer with its own timeout before it is killed.
    request.pageTimeoutMs = limits.pageTimeout.count();
    // Tells the child whether this batch has a memory budget; without one, renderPage takes a
    // memory request as an invalid answer.
    request.memoryGate = limits.memory != nullptr;
    request.passwords = limits.passwords;
    // The open descriptor travels with the packet. A failed send is handled like a dead child.
    if (!m_child.valid() || !SendPacket(m_child.socket.get(), EncodeOpen(request), file.fd.get())) {
        outcome.result = died("cannot open document");
        outcome.result.failure = RenderFailure::CannotOpen;
        return outcome;
    }
    m_idle = false;
    const auto deadline = std::chrono::steady_clock::now() + limits.pageTimeout + kRenderKillGrace;
    QByteArray packet;
    switch (await(packet, deadline, limits.stop)) {
    case Awaited::Message:
        if (const std::optional<OpenReply> reply = DecodeOpened(packet)) {
            // A decoded reply ends the request even when it reports a failure, so a child that
            // refused one document can serve the next.
            m_idle = true;
            outcome.pageCount = reply->pageCount;
            outcome.noPages = reply->noPages;
            outcome.damaged = reply->damaged;
            outcome.result = reply->result;
            outcome.pageSizes = reply->pageSizes;
            return outcome;
        }
        // After an unreadable answer the two sides no longer agree on where the conversation
        // stands, so the child cannot be kept.
        kill();
        outcome.result = {QStringLiteral("渲染进程应答无效"),
                          QStringLiteral("cannot open document: the render process answered nonsense"),
                          RenderFailure::CannotOpen};
        return outcome;
    case Awaited::TimedOut:
        kill();
        outcome.result = {
            QStringLiteral("打开文档超过 %1 毫秒").arg(limits.pageTimeout.count()),
            QStringLiteral("cannot open document: it took longer than %1 ms").arg(limits.pageTimeout.count()),
            RenderFailure::CannotOpen};
        return outcome;
    case Awaited::Stopped:
        kill();
        outcome.result = stopped();
        return outcome;
    case Awaited::Died:
        break;
    }
    outcome.result = died("cannot open document");
    outcome.result.failure = RenderFailure::CannotOpen;
    return outcome;
}

PageResult RenderProcess::renderPage(int index, QSize sheet, const RenderLimits& limits,
                                     PageMemoryReservation& share) {
    // Checked before anything is sent, so a stop here leaves the child idle and fit for the pool.
    if (StopRequested(limits.stop))
        return stopped();
    if (!m_child.valid() || !SendPacket(m_child.socket.get(), EncodePage({index, sheet})))
        return died("cannot render page");
    m_idle = false;
    auto deadline = std::chrono::steady_clock::now() + limits.pageTimeout + kRenderKillGrace;
    // Each round handles one packet: the finished page, a first request for memory, or a request
    // for more. The last two are answered and the wait goes on.
    for (;;) {
        QByteArray packet;
        switch (await(packet, deadline, limits.stop)) {
        case Awaited::TimedOut:
            kill();
            return timedOut(limits.pageTimeout);
        case Awaited::Stopped:
            kill();
            return stopped();
        case Awaited::Died:
            return died("cannot render page");
        case Awaited::Message:
            break;
        }
        if (const std::optional<PageResult> done = DecodeDone(packet)) {
            m_idle = true;
            // The share goes back to the budget as soon as the child is done with the page,
            // whether it succeeded or not, so waiting pages can use it.
            share.release();
            return *done;
        }
        const std::optional<NeedReply> need = DecodeNeed(packet);
        const std::optional<quint64> more = DecodeMore(packet);
        if ((!need && !more) || !limits.memory) {
            kill();
            return {QStringLiteral("渲染进程应答无效"),
                    QStringLiteral("cannot render page: the render process answered nonsense"),
                    RenderFailure::PageFailed};
        }
        // Waiting for memory is not the page's own time: the page keeps what was left of its bound.
        const auto left = deadline - std::chrono::steady_clock::now();
        // The wait for memory has its own limit, twice the page's bound: 10000 ms allows 20000 ms
        // for each request.
        const std::chrono::milliseconds patience = 2 * limits.pageTimeout;
        // A first request reserves the larger of our estimate and the child's own minimum, under
        // the document's and page's place in the queue; a later one enlarges the share already
        // held.
        const BudgetWait granted =
            need ? limits.memory->reserve(
                       std::max<std::size_t>(PageMemoryNeed(need->width, need->height), need->atLeast),
                       {limits.queueIndex, index}, share, limits.stop, patience)
                 : limits.memory->grow(share, *more, limits.stop, patience);
        if (granted == BudgetWait::Stopped) {
            kill();
            return stopped();
        }
        if (granted == BudgetWait::TimedOut) {
            kill();
            return {QStringLiteral("等待页面内存超过 %1 毫秒").arg(patience.count()),
                    QStringLiteral("cannot render page: no memory for it was given back within %1 ms")
                        .arg(patience.count()),
                    RenderFailure::PageTimedOut};
        }
        // An outcome that is neither a grant, a stop nor a timeout is answered with a refusal
        // instead of a kill, so the child can still end the page itself and stay usable.
        if (!SendPacket(m_child.socket.get(), granted == BudgetWait::Granted ? EncodeGo() : EncodeNoMore()))
            return died("cannot render page");
        // With a 10 s bound and 0.5 s grace, a page that asks after 4 s has 6.5 s left, and gets
        // those 6.5 s from now however long the memory took.
        deadline = std::chrono::steady_clock::now() + left;
    }
}

FineJobOutcome RenderProcess::writeFineJob(const PagePlan& plan, const QString& outputPath,
                                           const RenderLimits& limits, const PageProgress& onPage) {
    FineJobOutcome outcome;
    if (StopRequested(limits.stop)) {
        outcome.result = stopped();
        return outcome;
    }
    if (!m_child.valid() ||
        !SendPacket(m_child.socket.get(), EncodeFineJob(fineJobRequest(plan, outputPath)))) {
        outcome.result = died("cannot write page");
        return outcome;
    }
    m_idle = false;
    // Each page has its bound; the child reports every page it finishes.
    const auto pageBound = limits.pageTimeout + kRenderKillGrace;
    auto deadline = std::chrono::steady_clock::now() + pageBound;
    for (;;) {
        QByteArray packet;
        switch (await(packet, deadline, limits.stop)) {
        case Awaited::TimedOut:
            kill();
            outcome.result = timedOut(limits.pageTimeout);
            return outcome;
        case Awaited::Stopped:
            kill();
            outcome.result = stopped();
            return outcome;
        case Awaited::Died:
            outcome.result = died("cannot write page");
            return outcome;
        case Awaited::Message:
            break;
        }
        if (const std::optional<FinePageReply> page = DecodeFinePage(packet)) {
            if (onPage)
                onPage(page->pagesDone, page->pageCount);
            // Restarted after the progress call, so time spent in the callback is not charged to
            // the next page. The job as a whole has no bound of its own, only the gap between two
            // reports.
            deadline = std::chrono::steady_clock::now() + pageBound;
            continue;
        }
        if (const std::optional<FineDoneReply> done = DecodeFineDone(packet)) {
            m_idle = true;
            outcome.result = done->result;
            outcome.pagesWritten = done->pagesWritten;
            outcome.sidesWritten = done->sidesWritten;
            outcome.rasterPages = QList<int>(done->rasterPages.begin(), done->rasterPages.end());
            outcome.rasterReason = done->rasterReason;
            outcome.rasterDpi = done->rasterDpi;
            outcome.fileError = done->fileError;
            return outcome;
        }
        // Memory requests are not part of this exchange: a packet that is neither a page report
        // nor the final one ends the job here.
        kill();
        outcome.result = {QStringLiteral("渲染进程应答无效"),
                          QStringLiteral("cannot write page: the render process answered nonsense"),
                          RenderFailure::PageFailed};
        return outcome;
    }
}

void PrestartRenderProcesses(int count, std::size_t addressSpaceBytes) {
    PrepareSandboxedChildren();
    // Starting more than the pool keeps would only push out those just started. The leases find
    // these processes only if they ask for the same address space at the same priority.
    for (int i = 0; i < std::min(count, int(keptProcesses())); ++i) {
        std::unique_ptr<RenderProcess> process = RenderProcess::start(addressSpaceBytes, nullptr);
        // The first failure ends the round, leaving what has been started in the pool.
        if (!process)
            return;
        Pool::instance().give(std::move(process));
    }
}

RenderProcessLease::RenderProcessLease(std::size_t addressSpaceBytes) {
    // A kept child may have died while idle, so each one is checked. One that fails the check is
    // destroyed at the end of its round, and the search goes on until the pool has no match.
    while (std::unique_ptr<RenderProcess> kept = Pool::instance().take(addressSpaceBytes, ThisThreadNice())) {
        if (kept->reusable()) {
            m_process = std::move(kept);
            return;
        }
    }
    // Reached only when the pool had nothing usable. On failure the lease stays empty and holds
    // the reason, so callers must test it before using the process.
    m_process = RenderProcess::start(addressSpaceBytes, &m_error);
}

RenderProcessLease::~RenderProcessLease() {
    // A process that is not reusable stays in the lease's pointer and is ended with it, including
    // one whose last request never got its final reply.
    if (m_process && m_process->reusable())
        Pool::instance().give(std::move(m_process));
}
