#include "dialog_prompts.h"

#include "ui/interface_texts.h"
#include "ui/window_texts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const QString kDocumentFilter = QStringLiteral("File(*.pdf *.xps)");
const QString kFolderTitle = QStringLiteral("请选择路径: ");

} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text,
                                            DialogPrompts::Buttons buttons) {
    QMessageBox::StandardButtons standard = QMessageBox::Ok;
    if (buttons == DialogPrompts::Buttons::OkCancel)
        standard = QMessageBox::Ok | QMessageBox::Cancel;
    else if (buttons == DialogPrompts::Buttons::YesNo)
        standard = QMessageBox::Yes | QMessageBox::No;
    else if (buttons == DialogPrompts::Buttons::YesNoCancel)
        standard = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    auto box =
        std::make_unique<QMessageBox>(QMessageBox::NoIcon, Texts::kApplicationName, text, standard, owner);
    // QMessageBox sizes itself by its text and buttons and ignores a minimum width; a spacer across its
    // grid is what it honours. The title bar's font is the desktop's, often bold: count it wide.
    QFont titleFont = box->font();
    titleFont.setBold(true);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(Texts::kApplicationName);
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addItem(
            new QSpacerItem(titleWidth + kTitleBarExtraWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
            grid->rowCount(), 0, 1, grid->columnCount());
    return box;
}

DialogPrompts::Answer QtDialogPrompts::message(QWidget* owner, const QString& text, Buttons buttons) {
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(owner, text, buttons);
    switch (box->exec()) {
    case QMessageBox::Ok:
        return Answer::Ok;
    case QMessageBox::Yes:
        return Answer::Yes;
    case QMessageBox::No:
        return Answer::No;
    default:
        return Answer::Cancel;
    }
}

QStringList QtDialogPrompts::openDocuments(QWidget* owner) {
    QFileDialog dialog(owner);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(kDocumentFilter);
    // Qt's own dialog: its filter then ignores letter case, as the folder scan does.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString QtDialogPrompts::chooseFolder(QWidget* owner) {
    return QFileDialog::getExistingDirectory(owner, kFolderTitle);
}

std::optional<TicketChoice> QtDialogPrompts::editTicket(QWidget* owner, const PrintTicket& start,
                                                        const PrinterOptions& offered, int rows) {
    TicketDialog dialog(start, offered, rows, owner);
    dialog.exec();
    return dialog.choice();
}

QString QtDialogPrompts::reportFile(QWidget* owner, ReportFormat* format) {
    const QString csv = QStringLiteral("CSV 文件 (*.csv)");
    const QString json = QStringLiteral("JSON 文件 (*.json)");
    QString chosenFilter;
    QString file =
        QFileDialog::getSaveFileName(owner, WindowTexts::kExportReport, QStringLiteral("打印报告.csv"),
                                     csv + QStringLiteral(";;") + json, &chosenFilter);
    if (file.isEmpty())
        return {};
    const bool asJson = chosenFilter == json || file.endsWith(QLatin1String(".json"), Qt::CaseInsensitive);
    *format = asJson ? ReportFormat::Json : ReportFormat::Csv;
    const QString extension = asJson ? QStringLiteral(".json") : QStringLiteral(".csv");
    if (!file.endsWith(extension, Qt::CaseInsensitive))
        file += extension;
    return file;
}

std::optional<DialogPrompts::PasswordAnswer>
QtDialogPrompts::askPassword(QWidget* owner, const QString& document, bool wrongBefore) {
    QDialog dialog(owner);
    dialog.setWindowTitle(Texts::kApplicationName);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(
        new QLabel(WindowTexts::PasswordQuestion(document.section(u'/', -1), wrongBefore), &dialog));
    auto* field = new QLineEdit(&dialog);
    // Never shown, never offered to other programs through the clipboard.
    field->setEchoMode(QLineEdit::Password);
    layout->addWidget(field);
    auto* others = new QCheckBox(WindowTexts::kTryPasswordForOthers, &dialog);
    layout->addWidget(others);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    PasswordAnswer answer{field->text().toUtf8(), others->isChecked()};
    field->clear();
    return answer;
}
