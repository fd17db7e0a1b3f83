#pragma once
// The questions the main window asks its user: message boxes, file pickers and the row dialog. The window
// holds one DialogPrompts and never calls QMessageBox or QFileDialog itself, so tests can answer in its
// place.

#include "engine/batch/batch_report.h"
#include "ui/ticket_dialog.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QMessageBox;
class QWidget;

class DialogPrompts {
public:
    enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~DialogPrompts() = default;

    // A box without an icon, titled with the application name.
    virtual Answer message(QWidget* owner, const QString& text, Buttons buttons) = 0;
    // Documents to add; empty when the user cancels.
    virtual QStringList openDocuments(QWidget* owner) = 0;
    // A folder to scan; empty when the user cancels.
    virtual QString chooseFolder(QWidget* owner) = 0;
    // The ticket of `rows` selected rows (the row dialog), shown first as `start`; nothing when cancelled.
    virtual std::optional<TicketChoice> editTicket(QWidget* owner, const PrintTicket& start,
                                                   const PrinterOptions& offered, int rows) = 0;
    struct PasswordAnswer {
        QByteArray password;
        bool forTheOthers = false; // "其余文档也试用此密码"
    };
    // The password of an encrypted document, asked again (`wrongBefore`) after one that did not open it;
    // nothing when the user cancels.
    virtual std::optional<PasswordAnswer> askPassword(QWidget* owner, const QString& document,
                                                      bool wrongBefore) {
        (void)owner;
        (void)document;
        (void)wrongBefore;
        return std::nullopt;
    }
    // Where to export the list's report and in which format (by the file's filter); empty when cancelled.
    virtual QString reportFile(QWidget* owner, ReportFormat* format) {
        (void)owner;
        (void)format;
        return {};
    }
};

// The real boxes and pickers.
class QtDialogPrompts : public DialogPrompts {
public:
    Answer message(QWidget* owner, const QString& text, Buttons buttons) override;
    QStringList openDocuments(QWidget* owner) override;
    QString chooseFolder(QWidget* owner) override;
    std::optional<TicketChoice> editTicket(QWidget* owner, const PrintTicket& start,
                                           const PrinterOptions& offered, int rows) override;
    QString reportFile(QWidget* owner, ReportFormat* format) override;
    std::optional<PasswordAnswer> askPassword(QWidget* owner, const QString& document,
                                              bool wrongBefore) override;
};

// The box QtDialogPrompts::message shows. It is wide enough for a window manager's title bar to show the
// whole title beside its buttons, however short the text.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget* owner, const QString& text,
                                            DialogPrompts::Buttons buttons);
// Room a title bar takes besides the title itself: window buttons, icon and margins.
constexpr int kTitleBarExtraWidth = 160;
