// Takes pictures of the real window on a real X display (run it under Xvfb): the idle window with a few
// documents, the window in the middle of a batch with its busy animation and page progress bar, the about
// box, the context menu of a row that failed, and the window while the batch is being stopped.
//
//   window_screenshots OUTPUT_FOLDER [DOCUMENT...]

#include "engine/batch/print_job.h"
#include "engine/worker/print_worker.h"
#include "res/dialog_templates.h"
#include "ui/about_dlg.h"
#include "ui/tarnwick_dlg.h"
#include "ui/window_texts.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextStream>
#include <QThread>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// Keeps the batch's progress events from the window while it lives and hands them on, in order, when it
// goes: a stop on a quiet machine ends before a picture can be taken of it.
class ProgressHeldBack : public QObject {
public:
    explicit ProgressHeldBack(QWidget& window) : m_window(window) { window.installEventFilter(this); }
    ~ProgressHeldBack() override {
        m_window.removeEventFilter(this);
        for (auto& event : m_held)
            QCoreApplication::postEvent(&m_window, event.release());
    }
    ProgressHeldBack(const ProgressHeldBack&) = delete;
    ProgressHeldBack& operator=(const ProgressHeldBack&) = delete;

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != &m_window || e->type() != WM_PRINT_PROGRESS)
            return false;
        m_held.push_back(std::make_unique<PrintProgressEvent>(static_cast<const PrintProgressEvent&>(*e)));
        return true;
    }

private:
    QWidget& m_window;
    std::vector<std::unique_ptr<PrintProgressEvent>> m_held;
};

bool Shoot(const QWidget& window, const QString& file) {
    // What the X server shows, not what the widget thinks it drew.
    const QRect frame = window.frameGeometry().adjusted(-4, -4, 4, 4);
    const QPixmap shot = window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool saved = shot.save(file);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << file << Qt::endl;
    return saved;
}

} // namespace

// A batch to the test server's Stalled queue, stopped with a reason: its rows wait at the printer.
bool ShootWaitingAtThePrinter(const QString& file, const QStringList& documents) {
    QProcess::execute(QStringLiteral("cupsdisable"),
                      {QStringLiteral("-h"), qEnvironmentVariable("CUPS_SERVER"), QStringLiteral("-r"),
                       QStringLiteral("paper jam"), QStringLiteral("Stalled")});
    CTarnwickDlg dialog;
    dialog.move(40, 40);
    dialog.AddDocumentRows(documents);
    dialog.show();
    auto* printer = static_cast<QComboBox*>(dialog.GetDlgItem(ControlId::kPrinter));
    for (int waited = 0; waited < 250 && printer->findText(QStringLiteral("Stalled")) < 0; ++waited)
        Settle(20);
    printer->setCurrentIndex(printer->findText(QStringLiteral("Stalled")));
    dialog.OnStart();
    const auto waiting = [&] {
        for (int row = 0; row < dialog.documentList().rowCount(); ++row) {
            if (!dialog.documentList().status(row).startsWith(WindowTexts::kWaitingForPrinter))
                return false;
        }
        return true;
    };
    for (int waited = 0; waited < 1500 && (dialog.batchRunning() || !waiting()); ++waited)
        Settle(20);
    Settle(1500);
    const bool shot = Shoot(dialog, file);
    QProcess::execute(QStringLiteral("cancel"), {QStringLiteral("-h"), qEnvironmentVariable("CUPS_SERVER"),
                                                 QStringLiteral("-a"), QStringLiteral("Stalled")});
    QProcess::execute(QStringLiteral("cupsenable"),
                      {QStringLiteral("-h"), qEnvironmentVariable("CUPS_SERVER"), QStringLiteral("Stalled")});
    return shot && waiting();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        QTextStream(stderr) << "usage: window_screenshots OUTPUT_FOLDER [DOCUMENT...]" << Qt::endl;
        return 2;
    }
    const QDir out(args[1]);
    out.mkpath(QStringLiteral("."));

    CTarnwickDlg dialog;
    dialog.move(40, 40);
    dialog.AddDocumentRows(args.mid(2));
    dialog.show();
    Settle(1500);
    bool ok = Shoot(dialog, out.filePath(QStringLiteral("idle.png")));

    dialog.OnStart();
    // Wait for the damaged document's failure, the long one in progress and the animation past its first
    // step, but shoot before the end.
    const auto anyFailed = [&] {
        for (int row = 0; row < dialog.documentList().rowCount(); ++row) {
            if (dialog.documentList().status(row) == WindowTexts::kFailed)
                return true;
        }
        return false;
    };
    const auto inProgress = [&] {
        for (int row = 0; row < dialog.documentList().rowCount(); ++row) {
            if (dialog.documentList().status(row).startsWith(QStringLiteral("正在处理")))
                return true;
        }
        return false;
    };
    for (int waited = 0;
         waited < 6000 && dialog.batchRunning() && !(inProgress() && anyFailed() && dialog.busyPhase() >= 2);
         ++waited)
        Settle(20);
    Settle(100);
    ok &= Shoot(dialog, out.filePath(QStringLiteral("busy.png")));

    CAboutDlg about(&dialog);
    about.show();
    about.move(dialog.geometry().center() - about.rect().center());
    Settle(1000);
    ok &= Shoot(about, out.filePath(QStringLiteral("about.png")));
    about.close();

    // The menu of the first row that failed, while the long document still prints.
    const DocumentListModel& list = dialog.documentList();
    int failed = -1;
    for (int row = 0; row < list.rowCount() && failed < 0; ++row) {
        if (list.status(row) == WindowTexts::kFailed)
            failed = row;
    }
    if (QMenu* menu = dialog.PrepareRowMenu(failed)) {
        QTableView* view = dialog.documentListView();
        view->selectRow(failed);
        const QRect cell = view->visualRect(list.index(failed, 0));
        menu->popup(view->viewport()->mapToGlobal(cell.center()));
        Settle(800);
        ok &= Shoot(dialog, out.filePath(QStringLiteral("failed-row-menu.png")));
        menu->hide();
    } else {
        QTextStream(stderr) << "no row failed: no picture of its menu" << Qt::endl;
        ok = false;
    }
    // The stop button pressed while the long document prints: the window says it is stopping until the
    // batch's end arrives, then is idle again.
    if (dialog.batchRunning()) {
        {
            const ProgressHeldBack heldBack(dialog);
            static_cast<QPushButton*>(dialog.GetDlgItem(ControlId::kStart))->click();
            Settle(1200);
            ok &= Shoot(dialog, out.filePath(QStringLiteral("stopping.png")));
        }
        for (int waited = 0; waited < 500 && dialog.batchRunning(); ++waited)
            Settle(20);
        Settle(300);
        ok &= Shoot(dialog, out.filePath(QStringLiteral("stopped.png")));
    } else {
        QTextStream(stderr) << "the batch ended early: no picture of its stop" << Qt::endl;
        ok = false;
    }
    ok &= ShootWaitingAtThePrinter(out.filePath(QStringLiteral("waiting.png")), args.mid(2, 2));
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
