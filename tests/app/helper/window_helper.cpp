// window_helper [DOCUMENT...]
// Starts exactly as the program does (CTarnwickApp: single instance, termination signals, the window run
// modally), so tests can drive a real process. Once its window is up it says, on standard output:
//   window<TAB>ROW<TAB>ROW...      the documents of its list, top down
//   status<TAB>TEXT<TAB>TEXT...    the rows' statuses, each time one changes
//   started                        after the command below pressed start
// and reads commands on standard input, one a line:
//   start PRINTER COPIES           selects PRINTER (put into the printer box when the print system did not
//                                  list it) and COPIES, then presses start
//   stop                           presses the button again while a batch runs ("停止")
// A start that hands its documents to a first instance ends without saying anything.
#include "app/command_line.h"
#include "app/tarnwick_app.h"
#include "res/dialog_templates.h"
#include "ui/interface_texts.h"
#include "ui/tarnwick_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void Say(const QStringList& fields) {
    std::printf("%s\n", fields.join(QLatin1Char('\t')).toUtf8().constData());
    std::fflush(stdout);
}

void Start(CTarnwickDlg& dialog, const QString& printer, const QString& copies) {
    auto* box = static_cast<QComboBox*>(dialog.GetDlgItem(ControlId::kPrinter));
    if (box->findText(printer) < 0)
        box->insertItem(0, printer);
    box->setCurrentIndex(box->findText(printer));
    auto* copiesBox = static_cast<QComboBox*>(dialog.GetDlgItem(ControlId::kCopies));
    copiesBox->setCurrentIndex(copiesBox->findText(copies));
    static_cast<QPushButton*>(dialog.GetDlgItem(ControlId::kStart))->click();
    Say({QStringLiteral("started")});
}

void Attach() {
    CTarnwickDlg* dialog = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<CTarnwickDlg*>(widget))
            dialog = found;
    }
    if (!dialog || !dialog->isVisible()) {
        QTimer::singleShot(10, Attach);
        return;
    }
    Say(QStringList{QStringLiteral("window")} + dialog->documentList().pathsTopDown());

    auto* statuses = new QTimer(dialog);
    auto last = std::make_shared<QStringList>();
    QObject::connect(statuses, &QTimer::timeout, dialog, [dialog, last] {
        QStringList now;
        for (int row = 0; row < dialog->documentList().rowCount(); ++row)
            now << dialog->documentList().status(row);
        if (now != *last)
            Say(QStringList{QStringLiteral("status")} + now);
        *last = now;
    });
    statuses->start(20);

    auto* commands = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, dialog);
    QObject::connect(commands, &QSocketNotifier::activated, dialog, [dialog, commands] {
        char line[512];
        const ssize_t got = ::read(STDIN_FILENO, line, sizeof line - 1);
        if (got <= 0) {
            commands->setEnabled(false);
            return;
        }
        const QStringList words = QString::fromUtf8(line, got).trimmed().split(QLatin1Char(' '));
        if (words.size() == 3 && words[0] == QStringLiteral("start"))
            Start(*dialog, words[1], words[2]);
        else if (words == QStringList{QStringLiteral("stop")} && dialog->batchRunning())
            static_cast<QPushButton*>(dialog->GetDlgItem(ControlId::kStart))->click();
    });
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(Texts::kApplicationName);
    // Runs once the window's own event loop does.
    QTimer::singleShot(0, Attach);
    CTarnwickApp app;
    app.InitInstance(DocumentArguments(argc, argv).documents);
    return 0;
}
