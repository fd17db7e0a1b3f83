#include "watch_command.h"

#include "document_report.h"
#include "engine/batch/batch_report.h"
#include "engine/watch/journal.h"
#include "engine/watch/watch_service.h"
#include "platform/file_names.h"
#include "platform/last_resort_exit.h"
#include "platform/termination_signals.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

constexpr std::chrono::milliseconds kStopBound{2000};
constexpr std::chrono::milliseconds kStopPoll{20};

void writeLine(FILE* stream, const QByteArray& bytes) {
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

QByteArray stateText(JournalState state) {
    switch (state) {
    case JournalState::Printed:
        return "已打印";
    case JournalState::Unconfirmed:
        return "未确认";
    default:
        return "失败";
    }
}

} // namespace

int RunWatch(const CommandLine& line, const PrintDestination& destination, TerminationSignals& terminations,
             std::shared_ptr<DocumentPasswords> passwords) {
    QString why;
    std::unique_ptr<Journal> journal = Journal::Open(Journal::DefaultPath(), &why);
    if (!journal) {
        writeLine(stderr, "tarnwick-print: " + why.toUtf8());
        return 1;
    }
    WatchSettings settings;
    settings.ticket.destination = destination;
    settings.ticket.ticket = line.ticket;
    settings.ticket.orientation = line.landscape ? Orientation::Landscape : Orientation::Portrait;
    settings.ticket.pageTimeout = line.pageTimeout;
    settings.ticket.passwords = std::move(passwords);
    settings.printer = destination.isPdfFolder() ? QStringLiteral("打印到PDF文件") : destination.queue;
    settings.reprintSameContent = line.reprintSameContent;
    settings.settle = line.settle;

    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    WatchService service(line.watchFolder, settings, *journal);
    service.onFiled = [terminal](const QString& path, JournalState state, const QString& reason) {
        QByteArray text = EscapeForLine(NativeFromPath(path), terminal) + '\t' + stateText(state);
        if (!reason.isEmpty())
            text += "：" + EscapeForLine(reason.toUtf8(), terminal);
        writeLine(stdout, text);
    };
    service.onTrouble = [](const QString& message) {
        writeLine(stderr, "tarnwick-print: " + EscapeForLine(message.toUtf8(), true));
    };
    QTimer poll;
    QObject::connect(&terminations, &TerminationSignals::received, [&](int) {
        service.stop();
        // Ends as soon as the batch under way has returned, and within the bound whatever it does.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (service.waitFor(std::chrono::milliseconds(0)))
                QCoreApplication::quit();
        });
        poll.start(kStopPoll);
        QTimer::singleShot(kStopBound - std::chrono::milliseconds(300), qApp, &QCoreApplication::quit);
    });
    if (!service.start(&why)) {
        writeLine(stderr, "tarnwick-print: " + why.toUtf8());
        return 1;
    }
    writeLine(stderr, "tarnwick-print: 正在监视 " + NativeFromPath(line.watchFolder) + "，打印机：" +
                          settings.printer.toUtf8());
    QCoreApplication::exec();
    if (!service.waitFor(std::chrono::milliseconds(200)))
        LastResortExit("tarnwick-print: 批处理未能及时停止，程序直接结束");
    return 0;
}

int RunReport(const CommandLine& line) {
    QString why;
    std::unique_ptr<Journal> journal = Journal::Open(Journal::DefaultPath(), &why);
    if (!journal) {
        writeLine(stderr, "tarnwick-print: " + why.toUtf8());
        return 1;
    }
    QList<ReportRow> rows;
    for (const JournalRecord& record : journal->since(line.since))
        rows << ReportRowOf(record);
    if (!journal->lastError().isEmpty()) {
        writeLine(stderr, "tarnwick-print: " + journal->lastError().toUtf8());
        return 1;
    }
    const QByteArray report = WriteReport(rows, line.reportJson ? ReportFormat::Json : ReportFormat::Csv);
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    std::fflush(stdout);
    return 0;
}
