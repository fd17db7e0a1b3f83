#pragma once
// Answers the main window's questions in place of a user, and remembers what was asked.

#include "ui/dialog_prompts.h"

#include <QHash>
#include <QList>
#include <optional>

class ScriptedPrompts : public DialogPrompts {
public:
    struct Message {
        QString text;
        Buttons buttons;
        bool operator==(const Message&) const = default;
    };

    Answer message(QWidget*, const QString& text, Buttons buttons) override {
        asked.append({text, buttons});
        if (!answers.isEmpty())
            return answers.takeFirst();
        if (buttons == Buttons::YesNo)
            return Answer::No;
        return buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
    }
    QStringList openDocuments(QWidget*) override {
        ++openDocumentsCalls;
        return std::exchange(documentsToOpen, {});
    }
    QString chooseFolder(QWidget*) override { return std::exchange(folderToChoose, {}); }
    std::optional<TicketChoice> editTicket(QWidget*, const PrintTicket& start, const PrinterOptions&,
                                           int rows) override {
        ticketShown = start;
        ticketRows = rows;
        return std::exchange(ticketToChoose, std::nullopt);
    }

    QString reportFile(QWidget*, ReportFormat* format) override {
        *format = reportFormat;
        return std::exchange(reportFileToChoose, {});
    }

    std::optional<PasswordAnswer> askPassword(QWidget*, const QString& document, bool wrongBefore) override {
        const QString name = document.section(u'/', -1);
        passwordAsks << QStringLiteral("%1%2").arg(name, wrongBefore ? QStringLiteral(" again") : QString());
        QList<std::optional<PasswordAnswer>>& given = passwordAnswers[name];
        return given.isEmpty() ? std::nullopt : given.takeFirst();
    }

    QList<Message> asked;
    QStringList passwordAsks; // "name" or "name again", in the order asked
    QHash<QString, QList<std::optional<PasswordAnswer>>> passwordAnswers; // by document name; then cancel
    QList<Answer> answers; // given in turn; unanswered questions get Cancel or No
    QStringList documentsToOpen;
    QString folderToChoose;
    QString reportFileToChoose;
    ReportFormat reportFormat = ReportFormat::Csv;
    int openDocumentsCalls = 0;
    std::optional<TicketChoice> ticketToChoose; // the row dialog's answer, once; none: cancelled
    std::optional<PrintTicket> ticketShown;     // what the row dialog was opened with
    int ticketRows = 0;
};
