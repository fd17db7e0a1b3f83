// Pictures of the row dialog ("打印设置…") and of the window with rows that carry tickets of their own, on
// a real X display (run it under Xvfb) with the test server's Wide queue chosen; then the question between
// the passes of 手动双面 on that queue (it has no duplex), and the window once the backs have printed; then a
// row printed in part (the last document's page cannot be drawn), its status tooltip showing, its missing
// pages its ticket.
//
//   ticket_screenshots OUTPUT_FOLDER DOCUMENT... PARTLY_PRINTABLE_DOCUMENT

#include "res/dialog_templates.h"
#include "ui/printer_box.h"
#include "ui/tarnwick_dlg.h"
#include "ui/ticket_boxes.h"
#include "ui/ticket_dialog.h"
#include "ui/window_texts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <cstdlib>

namespace {

void Settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

bool Shoot(const QRect& area, const QString& file) {
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const bool saved = shot.save(file);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << file << Qt::endl;
    return saved;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        QTextStream(stderr) << "usage: ticket_screenshots OUTPUT_FOLDER DOCUMENT... PARTLY_PRINTABLE_DOCUMENT"
                            << Qt::endl;
        return EXIT_FAILURE;
    }
    const QDir out(args[1]);
    CTarnwickDlg dialog;
    dialog.show();
    auto* printer = static_cast<QComboBox*>(dialog.GetDlgItem(ControlId::kPrinter));
    for (int waited = 0;
         waited < 500 && printer->findData(QStringLiteral("Wide"), PrinterBox::kPrinterNameRole) < 0;
         ++waited)
        Settle(20);
    for (int i = 0; i < printer->count(); ++i)
        QTextStream(stdout) << "printer entry " << printer->itemText(i) << Qt::endl;
    printer->setCurrentIndex(printer->findData(QStringLiteral("Wide"), PrinterBox::kPrinterNameRole));
    for (int waited = 0; waited < 250 && (dialog.printerOptionsPending() || !dialog.offeredOptions());
         ++waited)
        Settle(20);
    dialog.AddDocumentRows(args.mid(2, args.size() - 3));
    Settle(3000); // the page counts arrive

    // The row dialog as the row menu opens it for two rows, with a ticket being chosen.
    PrintTicket start;
    start.pages.ranges = QStringLiteral("1-3，8, 10-");
    start.pages.subset = PageSubset::Odd;
    start.copies = 2;
    start.paper = PaperChoice::named("iso_a3_297x420mm");
    start.tray = "tray-2";
    start.imposing = {4, false, CellOrder::DownThenAcross, true};
    TicketDialog ticketDialog(start, dialog.offeredOptions().value_or(PrinterOptions{}), 2, &dialog);
    ticketDialog.show();
    ticketDialog.move(dialog.geometry().center() - ticketDialog.rect().center());
    Settle(800);
    bool ok = Shoot(ticketDialog.frameGeometry().adjusted(-4, -4, 4, 4),
                    out.filePath(QStringLiteral("ticket-dialog.png")));
    const std::optional<PrintTicket> chosen = ticketDialog.ticket();
    ticketDialog.close();

    // Two rows with that ticket: their marker, and the tooltip of the first.
    DocumentListModel& list = dialog.documentList();
    for (int row = 0; row < 2 && row < list.rowCount(); ++row) {
        list.setTicket(row, chosen);
        if (chosen)
            list.setTicketDescription(row, DescribeTicket(*chosen));
    }
    QTableView* view = dialog.documentListView();
    const QRect cell = view->visualRect(list.index(0, 0));
    QToolTip::showText(view->viewport()->mapToGlobal(cell.center()),
                       list.data(list.index(0, 0), Qt::ToolTipRole).toString(), view->viewport());
    Settle(1000);
    ok &=
        Shoot(dialog.frameGeometry().adjusted(-4, -4, 4, 4), out.filePath(QStringLiteral("own-ticket.png")));
    QToolTip::hideText();

    // 手动双面 for the batch: the rows follow it again; the question comes once the fronts have printed.
    for (int row = 0; row < list.rowCount(); ++row)
        list.setTicket(row, std::nullopt);
    auto* sides = static_cast<QComboBox*>(dialog.GetDlgItem(ControlId::kSides));
    const int manual = sides->findText(WindowTexts::kManualDuplex);
    sides->setCurrentIndex(manual);
    emit sides->activated(manual);
    while (list.rowCount() > 1)
        list.removeRowAt(0);
    // The question runs an event loop of its own: it is found, pictured and answered from a timer.
    bool asked = false;
    QTimer watch;
    watch.setInterval(100);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!question || asked)
            return;
        asked = true;
        QTimer::singleShot(800, question, [&, question] {
            ok &= Shoot(dialog.frameGeometry().united(question->frameGeometry()).adjusted(-4, -4, 4, 4),
                        out.filePath(QStringLiteral("manual-duplex-question.png")));
            question->button(QMessageBox::Ok)->click();
        });
    });
    watch.start();
    dialog.OnStart();
    for (int waited = 0; waited < 3000 && (dialog.batchRunning() || list.status(0) != WindowTexts::kDone);
         ++waited)
        Settle(20);
    Settle(500);
    if (!asked) {
        QTextStream(stderr) << "no question between the passes" << Qt::endl;
        ok = false;
    }
    ok &= Shoot(dialog.frameGeometry().adjusted(-4, -4, 4, 4),
                out.filePath(QStringLiteral("manual-duplex-done.png")));

    // Back to one side for the rest.
    const int oneSided = sides->findText(WindowTexts::kOneSided);
    sides->setCurrentIndex(oneSided);
    emit sides->activated(oneSided);
    // The partly printable document alone, printed for real: its row once the print system confirmed page 1.
    list.clear();
    dialog.AddDocumentRows({args.last()});
    dialog.OnStart();
    for (int waited = 0; waited < 3000 && list.state(0) != RowState::PartlyPrinted; ++waited)
        Settle(20);
    const QRect status = view->visualRect(list.index(0, DocumentListModel::StatusColumn));
    QToolTip::showText(view->viewport()->mapToGlobal(status.center()), list.toolTip(0), view->viewport());
    Settle(1000);
    ok &=
        list.state(0) == RowState::PartlyPrinted && Shoot(dialog.frameGeometry().adjusted(-4, -4, 4, 4),
                                                          out.filePath(QStringLiteral("partly-printed.png")));
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
