#pragma once
// Sheets and print-server access for the printing tests.

#include <QColor>
#include <QString>
#include <QStringList>
#include <cups/cups.h>
#include <memory>
#include <vector>

// A sheet of A4 proportions (small, to keep tests fast): grey ground, a red block in the top-left corner, a
// blue block in the bottom-right corner and a centre block whose colour tells the page.
QString WriteSheet(const QString& folder, const QString& name, bool landscape, int pageNumber);
QColor PageColour(int pageNumber);

struct ServerJob {
    int id = 0;
    QString title;
    bool finished = false;
};

// A connection of the test's own to the private server: connecting waits at most 5 s and each answer at most
// 30 s, so a frozen server fails the test instead of holding it. Null when the server cannot be reached.
using TestServerConnection = std::unique_ptr<http_t, decltype(&httpClose)>;
TestServerConnection ConnectToTestServer();

// A job's attributes as the print server holds them (every one, or the one named), asked on such a
// connection; null when the server cannot be reached or does not answer.
using IppAnswer = std::unique_ptr<ipp_t, decltype(&ippDelete)>;
IppAnswer ServerJobAttributes(int jobId, const char* requested = nullptr);

// Jobs of the test printer with ids above afterId, oldest first.
std::vector<ServerJob> JobsAfter(int afterId);
int LastJobId();
// Waits (up to 120 s) until `count` jobs after afterId exist and every one of them has finished.
bool WaitForJobs(int afterId, int count);

// The document file the print server keeps of a job, exactly as we sent it.
QString SentDocument(int jobId);

// Documents the virtual printer received, in the order it received them.
QStringList ReceivedDocuments();
// The same for a virtual printer's folder under the print server's ("received-wide" for Wide's).
QStringList ReceivedDocumentsIn(const QString& folder);

// Runs a tool of the print server (cupsreject, cupsaccept, lpadmin) against the private server.
bool RunServerTool(const QString& tool, const QStringList& arguments);

// The test printer refuses jobs while this lives.
class PrinterRejectingJobs {
public:
    PrinterRejectingJobs();
    ~PrinterRejectingJobs();
    PrinterRejectingJobs(const PrinterRejectingJobs&) = delete;
    PrinterRejectingJobs& operator=(const PrinterRejectingJobs&) = delete;
};
