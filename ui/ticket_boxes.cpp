#include "ui/ticket_boxes.h"

#include "ui/paper_names.h"
#include "ui/window_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>

namespace {

// The paper box's data: "" for the default, the IPP name, or the by-page-size word.
QString paperData(const PaperChoice& paper) {
    switch (paper.kind) {
    case PaperChoice::Kind::Default:
        return {};
    case PaperChoice::Kind::Named:
        return QString::fromUtf8(paper.media);
    case PaperChoice::Kind::ByPageSize:
        return QString::fromLatin1(kPaperByPageSizeName);
    }
    return {};
}

} // namespace

void FillPageSubsetBox(QComboBox* box, PageSubset wanted) {
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(WindowTexts::kAllPages, int(PageSubset::All));
    box->addItem(WindowTexts::kOddPages, int(PageSubset::Odd));
    box->addItem(WindowTexts::kEvenPages, int(PageSubset::Even));
    box->setCurrentIndex(box->findData(int(wanted)));
}

PageSubset SelectedPageSubset(const QComboBox* box) {
    return PageSubset(box->currentData().toInt());
}

void FillPaperBox(QComboBox* box, const PrinterOptions& offered, const PaperChoice& wanted) {
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(WindowTexts::kDefaultPaper, QString());
    for (const MediaSize& media : offered.media) {
        if (media.name != kDefaultMediaName)
            box->addItem(PaperName(media), QString::fromUtf8(media.name));
    }
    box->addItem(WindowTexts::kPaperByPageSize, QString::fromLatin1(kPaperByPageSizeName));
    const int found = box->findData(paperData(wanted));
    box->setCurrentIndex(found >= 0 ? found : 0);
}

PaperChoice SelectedPaper(const QComboBox* box) {
    const QString data = box->currentData().toString();
    if (data.isEmpty())
        return {};
    if (data == QLatin1String(kPaperByPageSizeName))
        return PaperChoice::byPageSize();
    return PaperChoice::named(data.toUtf8());
}

void FillTrayBox(QComboBox* box, const PrinterOptions& offered, const QByteArray& wanted) {
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(WindowTexts::kTrayByPrinter, QByteArray());
    if (offered.offersTrayChoice()) {
        for (const QByteArray& tray : offered.trays)
            box->addItem(TrayName(tray), tray);
    }
    const int found = box->findData(wanted);
    box->setCurrentIndex(found >= 0 ? found : 0);
    box->setEnabled(offered.offersTrayChoice());
}

QByteArray SelectedTray(const QComboBox* box) {
    return box->isEnabled() ? box->currentData().toByteArray() : QByteArray();
}

std::optional<PageSelection> SelectedPages(const QLineEdit* ranges, const QComboBox* subset,
                                           const QCheckBox* reverse, QString* why) {
    PageSelection pages;
    pages.ranges = ranges->text().trimmed();
    pages.subset = SelectedPageSubset(subset);
    pages.reverse = reverse->isChecked();
    if (!ParsePageRanges(pages.ranges, why))
        return std::nullopt;
    return pages;
}

QString DescribeTicket(const PrintTicket& ticket) {
    QStringList parts;
    if (!ticket.pages.ranges.isEmpty())
        parts << QStringLiteral("第 %1 页").arg(ticket.pages.ranges);
    if (ticket.pages.subset == PageSubset::Odd)
        parts << WindowTexts::kOddPages;
    if (ticket.pages.subset == PageSubset::Even)
        parts << WindowTexts::kEvenPages;
    if (ticket.pages.reverse)
        parts << WindowTexts::kReverse;
    if (ticket.paper.kind == PaperChoice::Kind::Named)
        parts << PaperName(ticket.paper.media);
    if (ticket.paper.kind == PaperChoice::Kind::ByPageSize)
        parts << WindowTexts::kPaperByPageSize;
    if (!ticket.tray.isEmpty())
        parts << TrayName(ticket.tray);
    parts << QStringLiteral("%1 份").arg(ticket.copies);
    if (ticket.options.sides == Sides::TwoSidedLongEdge)
        parts << WindowTexts::kTwoSidedLongEdge;
    if (ticket.options.sides == Sides::TwoSidedShortEdge)
        parts << WindowTexts::kTwoSidedShortEdge;
    if (ticket.options.color == ColorMode::Monochrome)
        parts << WindowTexts::kMonochrome;
    if (ticket.quality == PrintQuality::Fine)
        parts << WindowTexts::kQualityFine;
    return WindowTexts::kOwnTicketMarker + parts.join(QStringLiteral("，"));
}

QString TicketProblemText(const PrintTicket& ticket, const PrinterOptions& offered, const QString& printer) {
    const std::optional<TicketProblem> problem = FindTicketProblem(ticket, offered);
    if (!problem)
        return {};
    QString what;
    QStringList choices;
    switch (problem->choice) {
    case TicketProblem::Choice::Pages:
        return problem->pagesWhy;
    case TicketProblem::Choice::Sides:
        what = QStringLiteral("不能双面打印（%1）").arg(QString::fromUtf8(problem->value));
        break;
    case TicketProblem::Choice::Color:
        what = QStringLiteral("不能按所选颜色打印（%1）").arg(QString::fromUtf8(problem->value));
        break;
    case TicketProblem::Choice::Media:
        what = QStringLiteral("没有纸张“%1”").arg(PaperName(problem->value));
        for (const QByteArray& media : problem->offered)
            choices << PaperName(media);
        break;
    case TicketProblem::Choice::Tray:
        what = QStringLiteral("没有纸盒“%1”").arg(TrayName(problem->value));
        for (const QByteArray& tray : problem->offered)
            choices << TrayName(tray);
        break;
    }
    QString text = QStringLiteral("打印机“%1”%2").arg(printer, what);
    if (!choices.isEmpty())
        text += QStringLiteral("，可选：") + choices.join(QStringLiteral("、"));
    return text;
}
