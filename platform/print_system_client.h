#pragma once
// The print system's client: every exchange with the print server (printer list, queue lookup, A4 margins,
// jobs, cancelling) goes through one of these, each on a connection of its own. Every exchange has a
// deadline, and a stop request cuts whatever is in flight short within a tenth of a second: the caller then
// learns "stopped", never a connection error. The server is the one the print system names when the client
// is made, so copies sent from helper threads go to the same place.

#include "job_options.h"
#include "platform/print_system_side.h"
#include "print_system_status.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

// Asked while waiting on the print server: true ends the wait, and the exchange with it.
using StopCheck = std::function<bool()>;

// How an exchange with the print server ended.
struct ExchangeError {
    enum class Kind {
        None,
        Refused,     // the print system answered no; status holds its answer
        Unreachable, // no connection, a broken one, or no answer within the deadline
        Stopped,     // a stop request cut it short
    };

    Kind kind = Kind::None;
    QString message; // in Chinese, the library's or the system's own words after a "："
    PrintSystemStatus status;
    // The whole request reached the server and its answer did not come: it may have made a job of it.
    bool mayHaveArrived = false;
    // Unreachable because nothing listens where the print system should be (no print system at all), as
    // opposed to one that does not answer in time.
    bool nothingListens = false;

    bool failed() const { return kind != Kind::None; }
};

// A4 margins of a queue, in hundredths of a millimetre, as the print system reports them.
struct MediaMargins {
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
};

struct PrinterList {
    QStringList printers;   // in the order the print system lists them; instances left out
    QString defaultPrinter; // the user's lpoptions default honoured; empty when there is none
    // Why the print system gave no list although it is there (it did not answer in time); empty when it
    // answered, or when there is no print system at all.
    QString unanswered;
    // Why no print system could be reached at all (nothing listens where it should be); empty when one was.
    QString unreachable;
};

// What a job is: its name, the document's name and the options sent with it.
struct JobTicket {
    QByteArray title;
    QByteArray documentName;
    std::vector<std::pair<QByteArray, QByteArray>> options;
};

// How a job's document goes to the print system: with the request that makes the job (one exchange, the
// fastest), or only once the job is made, so that a print system that takes no more jobs refuses a request
// of a few hundred bytes instead of the whole document.
enum class Upload { WithTheRequest, AfterTheJobIsMade };

// A job the print system made of a document.
struct CreatedJob {
    int id = 0;      // 0 when no job was made
    QByteArray uuid; // its job-uuid, asked for at once; empty when the server would not say
};

// One job as the print system sees it now.
struct JobStatus {
    // Waiting: pending or printing; Held: pending-held; Unknown: a job-state this client does not know.
    enum class State { Waiting, Held, Completed, Aborted, Canceled, Unknown };

    int id = 0;
    QByteArray uuid; // job-uuid: tells this job from a later one given the same id; empty when not said
    State state = State::Waiting;
    QStringList reasons;    // job-state-reasons, without "none"
    QString printerMessage; // job-printer-state-message: what the printer said while it had the job
};

// Who a job is, as the print system keeps it after the job has ended: its id may come again after the
// print server forgot its jobs, its job-uuid does not.
struct JobIdentity {
    int id = 0;
    QByteArray uuid; // job-uuid; empty when the server gives none
    JobStatus::State state = JobStatus::State::Waiting;
    QByteArray documentName; // document-name as the job was sent with it
    qint64 createdAt = 0;    // time-at-creation, seconds since the epoch
};

// A queue as the print system sees it now.
struct PrinterStatus {
    bool stopped = false; // printer-state is stopped (disabled, or halted by an error)
    bool acceptingJobs = true;
    QStringList reasons; // printer-state-reasons, without "none"
    QString message;     // printer-state-message
};

class PrintSystemClient {
public:
    // Connecting to a server that does not answer the handshake.
    static constexpr std::chrono::milliseconds kConnectTimeout{5'000};
    // Waiting for one answer of the server, or for it to take the next piece of a document.
    static constexpr std::chrono::milliseconds kAnswerTimeout{30'000};
    // Withdrawing a job cut short; it must not hold up a stop for long.
    static constexpr std::chrono::milliseconds kCancelTimeout{1'000};

    explicit PrintSystemClient(StopCheck stopRequested = {},
                               std::chrono::milliseconds answerTimeout = kAnswerTimeout);

    // The print system's printers and its default.
    PrinterList printers(ExchangeError* error) const;

    struct Queue {
        QByteArray name;
        std::optional<MediaMargins> a4Margins; // asked for only; none when the queue reports none
        int resolutionDpi = 0; // asked for with the margins: its printer-resolution-default; 0 when unknown
        std::optional<PrinterOptions> options; // asked for only
    };
    // What findQueue asks of the queue besides its name.
    struct QueueQuestions {
        bool margins = false;
        bool options = false; // sides and print-color-mode, supported and default
    };
    // The queue a job for `printer` goes to (empty name: the print system's default), with what was asked
    // of it; nothing with why when there is no such queue.
    std::optional<Queue> findQueue(const QString& printer, QueueQuestions ask, ExchangeError* error) const;

    // Sends the PDF file open at fd as one job. The job made, or id 0 with why. When the exchange is cut
    // short no job of it is left at the print system (it is withdrawn where it was made already). The job's
    // uuid is asked for on the same connection as soon as the job is made: a server restarted later may
    // give its id to another job, and the uuid is what tells them apart.
    // stopSending is asked while the document is sent, besides the client's own stop check.
    CreatedJob printPdf(const QByteArray& queue, const JobTicket& ticket, int fd, ExchangeError* error,
                        const StopCheck& stopSending = {}, Upload upload = Upload::WithTheRequest) const;

    // The jobs among `ids` as they stand: one Get-Jobs for the queue's unfinished jobs, and a
    // Get-Job-Attributes for each of ours that is not among them. Jobs the print system no longer knows are
    // left out (an id it knows may be a later job: compare uuid).
    std::vector<JobStatus> jobStatuses(const QByteArray& queue, const std::vector<int>& ids,
                                       ExchangeError* error) const;
    // The jobs among `ids` the print system knows, with who they are; jobs it no longer knows are left out.
    std::vector<JobIdentity> jobIdentities(const std::vector<int>& ids, ExchangeError* error) const;
    // Every job of this user at the queue, ended ones included, made at or after `since` (seconds since
    // the epoch).
    std::vector<JobIdentity> jobsCreatedSince(const QByteArray& queue, qint64 since,
                                              ExchangeError* error) const;
    std::optional<PrinterStatus> printerStatus(const QByteArray& queue, ExchangeError* error) const;
    // Cancels one job by its id; a stop does not cut this short (it is what a stop does), its own short
    // deadline does.
    bool cancelJob(int jobId, ExchangeError* error) const;

    // Whether the stop check given at construction says stop.
    bool stopRequested() const { return m_stopRequested && m_stopRequested(); }

    // Whether the server accepts a connection; why not (in Chinese) when it does not.
    bool reachable(QString* why) const;

    // Where the client talks to, for messages: "host:port" or a local socket's path.
    QString serverName() const;

private:
    friend class PrintServerConnection;

    // A Print-Job whose connection broke while its document went: asked again as Create-Job.
    CreatedJob askedAgainWithoutUpload(const QByteArray& queue, const JobTicket& ticket, int fd,
                                       ExchangeError* error, const StopCheck& stopSending) const;
    CreatedJob createAndSend(const QByteArray& queue, const JobTicket& ticket, int fd, ExchangeError* error,
                             const StopCheck& stopSending) const;

    QByteArray m_host;
    int m_port = 0;
    int m_encryption = 0;
    StopCheck m_stopRequested;
    std::chrono::milliseconds m_answerTimeout;
};
