// Pictures of the row dialog ("打印设置…") and of the window with rows that carry tickets of their own, on
// a real X display (run it under Xvfb) with the test server's Wide queue chosen; then a row printed in part
// (the last document's page cannot be drawn), its status tooltip showing, its missing pages its ticket.
//
//   ticket_screenshots OUTPUT_FOLDER DOCUMENT... PARTLY_PRINTABLE_DOCUMENT

#include "res/dialog_templates.h"
#include "ui/printer_box.h"
#include "ui/tarnwick_dlg.h"
#include "ui/ticket_boxes.h"
#include "ui/ticket_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTextStream>
#include <QThread>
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
