/*
 * Fills the boxes a ticket is chosen with, reads them back, and puts a ticket or its problem into
 * words. Each box entry carries its value as item data, so the Fill and Show functions select by
 * findData() and the Selected functions read currentData(), whatever the captions say. Being
 * enabled is shared state as well: tray, order and border count only while their box is enabled.
 * The boxes therefore have to be filled or set up before they are read.
 */
#include "ui/ticket_boxes.h"

#include "ui/paper_names.h"
#include "ui/window_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>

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

// Signals are blocked during the refill, since clear() and the first addItem() both move the
// current index and would tell listeners of choices nobody made.
void FillPageSubsetBox(QComboBox* box, PageSubset wanted) {
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(WindowTexts::kAllPages, int(PageSubset::All));
    box->addItem(WindowTexts::kOddPages, int(PageSubset::Odd));
    box->addItem(WindowTexts::kEvenPages, int(PageSubset::Even));
    box->setCurrentIndex(box->findData(int(wanted)));
}

// Needs a filled box: an empty one has no current data, and toInt() would then give 0.
PageSubset SelectedPageSubset(const QComboBox* box) {
    return PageSubset(box->currentData().toInt());
}

// A wanted paper the printer does not offer is not found and falls back to entry 0, the default. A
// ticket that names the default size outright lands there too, because that size is listed only
// with empty data.
void FillPaperBox(QComboBox* box, const PrinterOptions& offered, const PaperChoice& wanted) {
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItem(WindowTexts::kDefaultPaper, QString());
    for (const MediaSize& media : offered.media) {
        // The first entry already stands for this size; without the test it would appear twice.
        if (media.name != kDefaultMediaName)
            box->addItem(PaperName(media), QString::fromUtf8(media.name));
    }
    box->addItem(WindowTexts::kPaperByPageSize, QString::fromLatin1(kPaperByPageSizeName));
    const int found = box->findData(paperData(wanted));
    box->setCurrentIndex(found >= 0 ? found : 0);
}

// The inverse of paperData(). The by-page-size word has to be tested before the last line, which
// takes any other text for a media name.
PaperChoice SelectedPaper(const QComboBox* box) {
    const QString data = box->currentData().toString();
    if (data.isEmpty())
        return {};
    if (data == QLatin1String(kPaperByPageSizeName))
        return PaperChoice::byPageSize();
    return PaperChoice::named(data.toUtf8());
}

// The printer's own choice is stored as an empty QByteArray, so an empty wanted tray and a tray
// that is not offered both end at entry 0.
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
    // SelectedTray() relies on this state, not only the user's eye.
    box->setEnabled(offered.offersTrayChoice());
}

// Qt also reports a box as disabled when its parent is, so read the tray before greying the group
// around it.
QByteArray SelectedTray(const QComboBox* box) {
    return box->isEnabled() ? box->currentData().toByteArray() : QByteArray();
}

// ParsePageRanges() serves only as a check here: the selection keeps the trimmed text as typed,
// and the text is parsed again by whoever needs the page numbers.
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

namespace {

// With 4 pages a side and no booklet, all three boxes are open; with 1 page, order and border are
// grey. Ticking the booklet greys number and order but opens the border, even at 1 page. Greyed
// boxes keep their values, so unticking the booklet brings the earlier choice back.
void greyImposingBoxes(const ImposingBoxes& boxes) {
    const bool booklet = boxes.booklet->isChecked();
    const bool several = boxes.numberUp->currentData().toInt() > 1;
    boxes.numberUp->setEnabled(!booklet);
    boxes.order->setEnabled(!booklet && several);
    boxes.border->setEnabled(booklet || several);
}

} // namespace

// A second call would append every entry again and connect the handlers twice. The lambdas hold
// copies of the four pointers, so the boxes have to live equally long, as children of one window
// do.
void SetUpImposingBoxes(const ImposingBoxes& boxes) {
    for (const int numberUp : kNumberUpChoices)
        boxes.numberUp->addItem(QString::number(numberUp), numberUp);
    boxes.order->addItem(WindowTexts::kAcrossThenDown, int(CellOrder::AcrossThenDown));
    boxes.order->addItem(WindowTexts::kDownThenAcross, int(CellOrder::DownThenAcross));
    boxes.border->setText(WindowTexts::kBorder);
    boxes.booklet->setText(WindowTexts::kBooklet);
    QObject::connect(boxes.numberUp, &QComboBox::currentIndexChanged, boxes.numberUp,
                     [boxes] { greyImposingBoxes(boxes); });
    QObject::connect(boxes.booklet, &QCheckBox::toggled, boxes.booklet,
                     [boxes] { greyImposingBoxes(boxes); });
    // The entries were added before the connections, so no signal has set the first greying.
    greyImposingBoxes(boxes);
}

// A number or order without an entry falls back to the first one. The signals are left on and may
// grey the boxes halfway through; the closing call settles them on the final values, also when
// nothing changed and no signal came.
void ShowImposing(const ImposingBoxes& boxes, const Imposing& imposing) {
    const int numberUp = boxes.numberUp->findData(imposing.numberUp);
    boxes.numberUp->setCurrentIndex(numberUp >= 0 ? numberUp : 0);
    boxes.order->setCurrentIndex(std::max(0, boxes.order->findData(int(imposing.order))));
    boxes.border->setChecked(imposing.border);
    boxes.booklet->setChecked(imposing.booklet);
    greyImposingBoxes(boxes);
}

// Greyed boxes may still hold old choices, so they are passed over and Imposing's own defaults
// stay. If 4 pages with a border is set back to 1 page, the border box remains ticked but border
// is read as false.
Imposing SelectedImposing(const ImposingBoxes& boxes) {
    Imposing imposing;
    imposing.booklet = boxes.booklet->isChecked();
    if (!imposing.booklet)
        imposing.numberUp = boxes.numberUp->currentData().toInt();
    if (boxes.order->isEnabled())
        imposing.order = CellOrder(boxes.order->currentData().toInt());
    imposing.border = boxes.border->isEnabled() && boxes.border->isChecked();
    return imposing;
}

// The number of copies is always told, even 1; the other parts appear only when they say
// something. One-sided, colour and standard quality are left out. Pages "1-3", 2 copies and 4
// pages a side give the range, "2 份", "每张 4 页" and the cell order, in that sequence.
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
    // A booklet fixes its own layout, so a number or order left in the ticket is not mentioned.
    if (ticket.imposing.booklet)
        parts << WindowTexts::kBooklet;
    else if (ticket.imposing.numberUp > 1)
        parts << QStringLiteral("每张 %1 页").arg(ticket.imposing.numberUp)
              << (ticket.imposing.order == CellOrder::DownThenAcross ? WindowTexts::kDownThenAcross
                                                                     : WindowTexts::kAcrossThenDown);
    if (ticket.imposing.border)
        parts << WindowTexts::kBorder;
    return WindowTexts::kOwnTicketMarker + parts.join(QStringLiteral("，"));
}

// Tells the one problem FindTicketProblem() returns, not a list. Only paper and tray also name the
// alternatives.
QString TicketProblemText(const PrintTicket& ticket, const PrinterOptions& offered, const QString& printer) {
    const std::optional<TicketProblem> problem = FindTicketProblem(ticket, offered);
    if (!problem)
        return {};
    QString what;
    QStringList choices;
    // A new Choice needs a case here; without one the text would name the printer but no reason.
    switch (problem->choice) {
    case TicketProblem::Choice::Pages:
        // Wrong pages are not the printer's doing, so their text goes out without the printer's
        // name.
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
    case TicketProblem::Choice::NumberUp:
        what = QStringLiteral("不能每张打印 %1 页").arg(QString::fromUtf8(problem->value));
        break;
    case TicketProblem::Choice::Booklet:
        what = QStringLiteral("不能双面打印，无法打印小册子");
        break;
    case TicketProblem::Choice::Tray:
        what = QStringLiteral("没有纸盒“%1”").arg(TrayName(problem->value));
        for (const QByteArray& tray : problem->offered)
            choices << TrayName(tray);
        break;
    }
    // The two-argument arg() fills both places in one pass, so a "%2" inside a printer's name is
    // not replaced by the reason.
    QString text = QStringLiteral("打印机“%1”%2").arg(printer, what);
    if (!choices.isEmpty())
        text += QStringLiteral("，可选：") + choices.join(QStringLiteral("、"));
    return text;
}
