#pragma once
// Our side of one render process: documents are opened and pages drawn in a child process, so a page MuPDF
// never finishes, a crash or a runaway allocation ends that child and fails only its page. Every wait here
// has the page's time bound and yields to a stop; past the bound, or on a stop, the child is killed.
// Children are kept between documents and reused; one that was killed is replaced by a fresh one.

#include "engine/common/document_file.h"
#include "engine/common/page_plan.h"
#include "engine/common/render_limits.h"
#include "engine/common/render_outcome.h"
#include "platform/orientation.h"
#include "platform/printable_area.h"
#include "platform/sandboxed_child.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <chrono>
#include <cstddef>
#include <memory>

class PageMemoryReservation;

// How long a child is given past a page's bound to report the bound itself before it is killed: MuPDF
// watches the bound too where it can, and a child that stops on its own is kept.
inline constexpr std::chrono::milliseconds kRenderKillGrace{500};

// The address space a render process may use under a batch's page memory budget of budgetBytes: the
// largest page's share, or the budget when larger, plus room for the program, MuPDF's store and its fonts.
std::size_t RenderProcessAddressSpace(std::size_t budgetBytes);
// The same for the batch whose limits these are (the default budget when they name none).
std::size_t RenderProcessAddressSpace(const RenderLimits& limits);

// How an open went.
struct OpenOutcome {
    int pageCount = 0;
    bool noPages = false;
    bool damaged = false; // no pages, and MuPDF found it damaged
    PageResult result;
    QList<QSizeF> pageSizes; // each page's size in points, when asked for
};

// How a fine job went: what ended it early (nothing, when every page went in), the pages written and those
// that went as rasters, and why the job file could not be saved.
struct FineJobOutcome {
    PageResult result;
    int pagesWritten = 0;
    int sidesWritten = 0; // imposed: the job's pages
    QList<int> rasterPages;
    QString rasterReason;
    int rasterDpi = 0;
    QString fileError;
};

class RenderProcess {
public:
    ~RenderProcess(); // kills the child when it is still there
    RenderProcess(const RenderProcess&) = delete;
    RenderProcess& operator=(const RenderProcess&) = delete;

    // Starts one; null with the reason in *error when it cannot be started.
    static std::unique_ptr<RenderProcess> start(std::size_t addressSpaceBytes, QString* error);

    // Hands the child the open file and waits, under the page bound, for its page count (and with
    // wantPageSizes, every page's size).
    OpenOutcome open(const DocumentFile& file, const QByteArray& nativePath, const QString& scratchFolder,
                     Orientation orientation, const RenderLimits& limits, bool wantPageSizes = false);
    // Has the child make page index's sheet, of `sheet` pixels (empty: the A4-shaped sheet of the
    // orientation); the page's share of the batch's memory is held in share until the sheet is written.
    PageResult renderPage(int index, QSize sheet, const RenderLimits& limits, PageMemoryReservation& share);

    // Has the child write the open document's fine job to outputPath (see vector_job.h). The page bound
    // applies from page to page; past it, or on a stop, the child is killed and no job is left.
    FineJobOutcome writeFineJob(const PagePlan& plan, const QString& outputPath, const RenderLimits& limits,
                                const PageProgress& onPage);

    // Still there and between requests: may be used for another document.
    bool reusable() const;
    std::size_t addressSpace() const { return m_addressSpace; }
    int nice() const { return m_nice; } // the scheduling priority it runs at

private:
    RenderProcess(SandboxedChild child, std::size_t addressSpace, int nice);

    enum class Awaited { Message, TimedOut, Stopped, Died };
    Awaited await(QByteArray& packet, std::chrono::steady_clock::time_point deadline,
                  const StopRequest* stop);
    void kill();
    // The child's end, once it is gone, for the user and for the log.
    PageResult died(const char* what);

    SandboxedChild m_child;
    std::size_t m_addressSpace;
    int m_nice;
    bool m_idle = true; // no request is under way
};

// A render process lent from the program's pool for one document; given back when the lease ends, unless it
// was killed or died.
class RenderProcessLease {
public:
    explicit RenderProcessLease(std::size_t addressSpaceBytes);
    ~RenderProcessLease();
    RenderProcessLease(const RenderProcessLease&) = delete;
    RenderProcessLease& operator=(const RenderProcessLease&) = delete;

    RenderProcess* get() const { return m_process.get(); }
    RenderProcess* operator->() const { return m_process.get(); }
    explicit operator bool() const { return m_process != nullptr; }
    const QString& error() const { return m_error; } // why there is none

private:
    std::unique_ptr<RenderProcess> m_process;
    QString m_error;
};

// Starts up to `count` render processes for the calling thread's priority into the program's pool, so they
// load while the program itself starts; the documents' first leases take them. A process that cannot be
// started is left to the lease, which says why.
void PrestartRenderProcesses(int count, std::size_t addressSpaceBytes);

// The helper program's path: $TARNWICK_RENDER_HELPER, else tarnwick-render beside the running program or in
// its libexec folder, else the one this build made (unless built to be installed).
QByteArray RenderHelperPath();

// Opens file in the leased render process. When it cannot be, false, with the page count, the failure and
// its reason put into outcome and its line on standard error (none for a stop). With pageSizes, every
// page's size is asked for and put there.
bool OpenInRenderProcess(const RenderProcessLease& process, const DocumentFile& file,
                         const QByteArray& nativePath, const QString& scratchFolder, Orientation orientation,
                         const RenderLimits& limits, RenderOutcome& outcome,
                         QList<QSizeF>* pageSizes = nullptr);
