// The print-system client against servers that misbehave: one that never answers, one that hangs up, one
// that is not there, and the real one refusing jobs.
#include "platform/print_system_client.h"
#include "tests/print_support/print_fixtures.h"
#include "tests/print_support/stalling_servers.h"
#include "tests/support/test_files.h"
#include "tests/support/test_paths.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::milliseconds;

// The client's server is the one the print system names when it is made.
class ServerForThisThread {
public:
    explicit ServerForThisThread(const QByteArray& address) { cupsSetServer(address.constData()); }
    ~ServerForThisThread() { cupsSetServer(nullptr); }
    ServerForThisThread(const ServerForThisThread&) = delete;
    ServerForThisThread& operator=(const ServerForThisThread&) = delete;
};

// A PDF too large to fit into the connection's buffers, so that sending it waits on the server.
QString writeLargeJob(const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("large.pdf"));
    QByteArray bytes = "%PDF-1.4\n";
    bytes += QByteArray(48 << 20, 'x');
    EXPECT_TRUE(WriteTestFile(path, bytes));
    return path;
}

JobTicket ticket() {
    JobTicket job;
    job.title = "Print Window";
    job.documentName = "large.pdf";
    job.options = {{"media", "iso_a4_210x297mm"}};
    return job;
}

enum class Exchange { PrinterList, QueueLookup, Upload, JobStates };

struct StallCase {
    const char* name;
    Exchange exchange;
    bool stop;            // a stop comes; else the answer deadline runs out
    bool trickle = false; // the server keeps sending a byte now and then; else it is silent
};

ExchangeError runExchange(const PrintSystemClient& client, Exchange exchange, const QString& job) {
    ExchangeError error;
    switch (exchange) {
    case Exchange::PrinterList:
        client.printers(&error);
        break;
    case Exchange::QueueLookup:
        client.findQueue(QStringLiteral("Office"), {.margins = true}, &error);
        break;
    case Exchange::Upload: {
        const int fd = ::open(QFile::encodeName(job).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        client.printPdf("Office", ticket(), fd, &error);
        ::close(fd);
        break;
    }
    case Exchange::JobStates:
        client.jobStatuses("Office", {1, 2}, &error);
        break;
    }
    return error;
}

void PrintTo(const StallCase& stallCase, std::ostream* out) {
    *out << stallCase.name;
}

class StalledServerTest : public testing::TestWithParam<StallCase> {};

} // namespace

// Whatever the client waits on, a stop ends the wait within a fraction of a second and says "stopped";
// without a stop, the answer deadline ends it and says the server did not answer.
TEST_P(StalledServerTest, EndsOnAStopOrAtTheDeadline) {
    const StallCase& c = GetParam();
    QTemporaryDir dir;
    const QString job = c.exchange == Exchange::Upload ? writeLargeJob(dir) : QString();
    SilentServer silent;
    std::optional<TricklingServer> trickling;
    if (c.trickle)
        trickling.emplace();
    const ServerForThisThread use(c.trickle ? trickling->address() : silent.address());

    std::atomic<bool> stop{false};
    const milliseconds deadline = c.stop ? PrintSystemClient::kAnswerTimeout : milliseconds(700);
    const PrintSystemClient client([&] { return stop.load(); }, deadline);
    std::thread stopper([&] {
        if (c.stop) {
            std::this_thread::sleep_for(milliseconds(400));
            stop = true;
        }
    });
    QElapsedTimer timer;
    timer.start();
    const ExchangeError error = runExchange(client, c.exchange, job);
    const qint64 took = timer.elapsed();
    stopper.join();

    if (c.stop) {
        EXPECT_EQ(error.kind, ExchangeError::Kind::Stopped) << error.message.toStdString();
        EXPECT_TRUE(error.message.isEmpty());
    } else {
        EXPECT_EQ(error.kind, ExchangeError::Kind::Unreachable);
        EXPECT_TRUE(error.message.contains(QStringLiteral("没有应答"))) << error.message.toStdString();
    }
    EXPECT_FALSE(error.status.hasIpp());
    // 0.4 s or 0.7 s to the stop or deadline, then at most a tenth of a second; slack for a busy machine.
    EXPECT_LT(took, 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Exchanges, StalledServerTest,
    testing::Values(StallCase{"PrinterListStopped", Exchange::PrinterList, true},
                    StallCase{"PrinterListDeadline", Exchange::PrinterList, false},
                    StallCase{"QueueLookupStopped", Exchange::QueueLookup, true},
                    StallCase{"QueueLookupDeadline", Exchange::QueueLookup, false},
                    StallCase{"UploadStopped", Exchange::Upload, true},
                    StallCase{"UploadDeadline", Exchange::Upload, false},
                    StallCase{"JobStatesStopped", Exchange::JobStates, true},
                    StallCase{"JobStatesDeadline", Exchange::JobStates, false},
                    StallCase{"TricklingPrinterListStopped", Exchange::PrinterList, true, true},
                    StallCase{"TricklingPrinterListDeadline", Exchange::PrinterList, false, true},
                    StallCase{"TricklingQueueLookupStopped", Exchange::QueueLookup, true, true},
                    StallCase{"TricklingQueueLookupDeadline", Exchange::QueueLookup, false, true},
                    StallCase{"TricklingUploadStopped", Exchange::Upload, true, true},
                    StallCase{"TricklingUploadDeadline", Exchange::Upload, false, true},
                    StallCase{"TricklingJobStatesStopped", Exchange::JobStates, true, true},
                    StallCase{"TricklingJobStatesDeadline", Exchange::JobStates, false, true}),
    [](const testing::TestParamInfo<StallCase>& row) { return std::string(row.param.name); });

// An IPP answer of server-error-too-many-jobs, as a print server at its job limit gives it.
QByteArray TooManyJobsAnswer() {
    const auto attribute = [](char tag, const QByteArray& name, const QByteArray& value) {
        QByteArray bytes(1, tag);
        bytes += char(name.size() >> 8);
        bytes += char(name.size() & 0xff);
        bytes += name;
        bytes += char(value.size() >> 8);
        bytes += char(value.size() & 0xff);
        bytes += value;
        return bytes;
    };
    QByteArray ipp("\x02\x00\x05\x0b\x00\x00\x00\x01\x01", 9);
    ipp += attribute(0x47, "attributes-charset", "utf-8");
    ipp += attribute(0x48, "attributes-natural-language", "en");
    ipp += attribute(0x41, "status-message", "Too many active jobs.");
    ipp += '\x03';
    return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(ipp.size()) + "\r\n\r\n" + ipp;
}

// A server that takes the start of each request (the first megabyte, or what comes before a pause) and
// hangs up, until no connection comes for a second. From connection `answersFrom` on (from 0; -1: never) it
// answers too-many-jobs first.
void HangUpOnEveryRequest(int listener, int answersFrom) {
    for (int number = 0;; ++number) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 1000) <= 0)
            return;
        const int connection = ::accept(listener, nullptr, nullptr);
        char start[65536];
        // As a print server does, it lets the client go on once it has the request's headers.
        QByteArray headers;
        while (!headers.contains("\r\n\r\n")) {
            const ssize_t got = ::read(connection, start, sizeof start);
            if (got <= 0)
                break;
            headers.append(start, got);
        }
        if (headers.contains("100-continue")) {
            const QByteArray goOn = "HTTP/1.1 100 Continue\r\n\r\n";
            [[maybe_unused]] const ssize_t sent =
                ::send(connection, goOn.constData(), size_t(goOn.size()), MSG_NOSIGNAL);
        }
        for (qsizetype read = headers.size(); read < (1 << 20);) {
            pollfd incoming{connection, POLLIN, 0};
            const ssize_t got = ::poll(&incoming, 1, 200) > 0 ? ::read(connection, start, sizeof start) : 0;
            if (got <= 0)
                break;
            read += got;
        }
        if (answersFrom >= 0 && number >= answersFrom) {
            const QByteArray answer = TooManyJobsAnswer();
            [[maybe_unused]] const ssize_t sent =
                ::send(connection, answer.constData(), size_t(answer.size()), MSG_NOSIGNAL);
        }
        ::close(connection);
    }
}

// A server that takes the start of a job and hangs up. Without an answer the connection was lost, not a
// refusal, and the reason is never "Success". A server that turns the job down (its job limit is full) and
// hangs up before it has read the whole document has refused it, and says why. (Its answer may also go with
// the connection it resets; that upload is asked again as Create-Job, which a real server answers.)
TEST(PrintSystemClientTest, ServerHangingUpMidJobIsUnreachableUnlessItRefusedTheJob) {
    QTemporaryDir dir;
    const QString job = writeLargeJob(dir);
    struct HangUpCase {
        const char* name;
        int answersFrom;
        bool refused;
    };
    for (const HangUpCase& row :
         {HangUpCase{"hangs up silently", -1, false}, HangUpCase{"answers first", 0, true}}) {
        SCOPED_TRACE(row.name);
        SilentServer server;
        std::thread dying(
            [listener = server.listener(), row] { HangUpOnEveryRequest(listener, row.answersFrom); });
        const ServerForThisThread use(server.address());
        const ExchangeError error = runExchange(PrintSystemClient(), Exchange::Upload, job);
        dying.join();

        EXPECT_FALSE(error.message.isEmpty());
        EXPECT_FALSE(error.message.contains(QStringLiteral("Success"), Qt::CaseInsensitive));
        EXPECT_FALSE(error.mayHaveArrived);
        if (row.refused) {
            EXPECT_EQ(error.kind, ExchangeError::Kind::Refused) << error.message.toStdString();
            EXPECT_TRUE(error.status.tooManyJobs()) << error.status.ipp;
        } else {
            EXPECT_EQ(error.kind, ExchangeError::Kind::Unreachable) << error.message.toStdString();
            EXPECT_TRUE(error.message.contains(QStringLiteral("Broken pipe")) ||
                        error.message.contains(QStringLiteral("reset")))
                << error.message.toStdString();
        }
    }
}

TEST(PrintSystemClientTest, NoServerIsUnreachableAtOnce) {
    int port = 0;
    {
        const SilentServer closed; // its port, free again once it is gone
        port = closed.address().split(':').last().toInt();
    }
    const ServerForThisThread use("127.0.0.1:" + QByteArray::number(port));
    const PrintSystemClient client;
    ExchangeError error;
    EXPECT_FALSE(client.findQueue(QStringLiteral("Office"), {}, &error));
    EXPECT_EQ(error.kind, ExchangeError::Kind::Unreachable);
    EXPECT_TRUE(error.status.unreached);
    EXPECT_EQ(error.message, QStringLiteral("打印系统未运行（127.0.0.1:%1）").arg(port));
    QString why;
    EXPECT_FALSE(client.reachable(&why));
    EXPECT_EQ(why, error.message);
}

// The real server refusing a job: the refusal carries its IPP status, by number and by name.
TEST(PrintSystemClientTest, RefusalCarriesTheIppStatus) {
    if (!PrintServerAvailable())
        GTEST_SKIP() << "no private print server";
    QTemporaryDir dir;
    const QString job = dir.filePath(QStringLiteral("job.pdf"));
    ASSERT_TRUE(WriteTestFile(job, "%PDF-1.4\n"));
    const PrinterRejectingJobs rejecting;
    const PrintSystemClient client;
    ExchangeError error;
    const int fd = ::open(QFile::encodeName(job).constData(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(client.printPdf(TestPrinterName().toUtf8(), ticket(), fd, &error).id, 0);
    ::close(fd);
    EXPECT_EQ(error.kind, ExchangeError::Kind::Refused);
    EXPECT_EQ(error.status.ipp, 0x0506);
    EXPECT_EQ(error.status.ippName(), QStringLiteral("server-error-not-accepting-jobs"));
    EXPECT_EQ(error.status.http, 200);
}
