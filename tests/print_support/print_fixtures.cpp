/*
 * Draws marked sheets to print and observes the print server from outside: its jobs over IPP, its
 * documents as files under PrintServerRoot. The job queries rest on JobsAfter, so a test can take
 * LastJobId before printing and hand it to WaitForJobs as the id to count from. JobsAfter and
 * ServerJobAttributes open a connection for each call and close it on return.
 */
#include "print_fixtures.h"

#include "tests/support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <cups/cups.h>

QColor PageColour(int pageNumber) {
    // The hue moves 70 degrees a page and wraps at 360: page 5 gets 350, page 6 gets 60. Hues
    // repeat only after 36 pages.
    return QColor::fromHsv((pageNumber * 70) % 360, 255, 200);
}

QString WriteSheet(const QString& folder, const QString& name, bool landscape, int pageNumber) {
    const int w = landscape ? 297 : 210, h = landscape ? 210 : 297;
    QImage sheet(w, h, QImage::Format_RGB32);
    sheet.fill(QColor(200, 200, 200));
    QPainter painter(&sheet);
    painter.fillRect(0, 0, 40, 40, Qt::red);
    painter.fillRect(w - 40, h - 40, 40, 40, Qt::blue);
    painter.fillRect(w / 2 - 30, h / 2 - 30, 60, 60, PageColour(pageNumber));
    painter.end();
    const QString path = QDir(folder).filePath(name);
    sheet.save(path, "PNG");
    return path;
}

TestServerConnection ConnectToTestServer() {
    constexpr int kConnectMs = 5000;
    constexpr double kAnswerSeconds = 30;
    http_t* http =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr);
    // Without a callback that says go on, the wait ends at the timeout.
    if (http)
        httpSetTimeout(http, kAnswerSeconds, nullptr, nullptr);
    return {http, &httpClose};
}

IppAnswer ServerJobAttributes(int jobId, const char* requested) {
    const TestServerConnection server = ConnectToTestServer();
    if (!server)
        return {nullptr, &ippDelete};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/jobs/%d",
                     jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (requested)
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, requested);
    // cupsDoRequest frees the request, so only the answer needs an owner. An answer that is not
    // null can still carry an IPP error status.
    return {cupsDoRequest(server.get(), request, "/"), &ippDelete};
}

std::vector<ServerJob> JobsAfter(int afterId) {
    const TestServerConnection server = ConnectToTestServer();
    if (!server)
        return {};
    cups_job_t* jobs = nullptr;
    const QByteArray printer = TestPrinterName().toUtf8();
    // Asks for the jobs of every user, finished ones included. A failed call gives -1, which skips
    // the loop and looks like an empty queue.
    const int count = cupsGetJobs2(server.get(), &jobs, printer.constData(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<ServerJob> found;
    for (int i = 0; i < count; ++i) {
        // Cancelled and aborted jobs count as finished too, so the flag does not mean that a job
        // printed.
        if (jobs[i].id > afterId)
            found.push_back(
                {jobs[i].id, QString::fromUtf8(jobs[i].title), jobs[i].state >= IPP_JSTATE_CANCELED});
    }
    cupsFreeJobs(count, jobs);
    std::sort(found.begin(), found.end(), [](const ServerJob& a, const ServerJob& b) { return a.id < b.id; });
    return found;
}

int LastJobId() {
    const std::vector<ServerJob> jobs = JobsAfter(0);
    return jobs.empty() ? 0 : jobs.back().id;
}

bool WaitForJobs(int afterId, int count) {
    // The queue prints in order: jobs of earlier tests, some of many megabytes, may still be ahead of these
    // on a busy machine.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        const std::vector<ServerJob> jobs = JobsAfter(afterId);
        // The count is checked first because all_of is true for an empty list, which would end the
        // wait before the jobs appear.
        if (int(jobs.size()) >= count &&
            std::all_of(jobs.begin(), jobs.end(), [](const ServerJob& job) { return job.finished; }))
            return true;
        QThread::msleep(100);
    }
    return false;
}

QString SentDocument(int jobId) {
    // Job 42 gives "spool/d00042-001": the id padded to five digits, then the job's first
    // document.
    return QDir(PrintServerRoot())
        .filePath(QStringLiteral("spool/d%1-001").arg(jobId, 5, 10, QLatin1Char('0')));
}

QStringList ReceivedDocuments() {
    return ReceivedDocumentsIn(ReceivedFolder());
}

QStringList ReceivedDocumentsIn(const QString& folderPath) {
    // An absolute folderPath passes through filePath unchanged; a relative one is taken from the
    // server's folder.
    QDir folder(QDir(PrintServerRoot()).filePath(folderPath));
    QStringList names = folder.entryList({QStringLiteral("*.pdf")}, QDir::Files);
    // Compares the number before the first '-', since by name alone "10-" would come before "9-".
    // A name without such a number counts as 0.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.section(u'-', 0, 0).toInt() < b.section(u'-', 0, 0).toInt();
    });
    QStringList paths;
    for (const QString& name : names)
        paths << folder.filePath(name);
    return paths;
}

bool RunServerTool(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(tool, QStringList{QStringLiteral("-h"), qEnvironmentVariable("CUPS_SERVER")} + arguments);
    // A tool that cannot start, or runs past 20 s, fails here as well as one that exits with an
    // error.
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

PrinterRejectingJobs::PrinterRejectingJobs() {
    RunServerTool(QStringLiteral("cupsreject"), {TestPrinterName()});
}

// Reopens the queue whatever its state was before, so with two overlapping instances the first to
// end lets jobs in again.
PrinterRejectingJobs::~PrinterRejectingJobs() {
    RunServerTool(QStringLiteral("cupsaccept"), {TestPrinterName()});
}
