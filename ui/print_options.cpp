// The window's print quality, duplex, colour and pages-a-side boxes, and the choices it remembers between
// starts.

#include "res/dialog_templates.h"
#include "ui/printer_box.h"
#include "ui/tarnwick_dlg.h"
#include "ui/ticket_boxes.h"
#include "ui/window_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

QString sidesText(Sides sides) {
    switch (sides) {
    case Sides::TwoSidedLongEdge:
        return WindowTexts::kTwoSidedLongEdge;
    case Sides::TwoSidedShortEdge:
        return WindowTexts::kTwoSidedShortEdge;
    case Sides::OneSided:
    case Sides::QueueDefault:
        break;
    }
    return WindowTexts::kOneSided;
}

QString colorText(ColorMode color) {
    return color == ColorMode::Monochrome ? WindowTexts::kMonochrome : WindowTexts::kColor;
}

// Fills a box with `shown` and selects the wanted value, else the queue's default, else the first.
template <typename Value>
void fillOptionBox(QComboBox* box, const QList<Value>& shown, Value wanted, Value queueDefault,
                   QString (*text)(Value)) {
    const QSignalBlocker quiet(box);
    box->clear();
    for (Value value : shown)
        box->addItem(text(value), int(value));
    const Value chosen = shown.contains(wanted)         ? wanted
                         : shown.contains(queueDefault) ? queueDefault
                                                        : shown.first();
    box->setCurrentIndex(box->findData(int(chosen)));
}

} // namespace

void CTarnwickDlg::SetUpPrintOptions() {
    m_wantedSides = m_remembered.sides;
    m_wantedColor = m_remembered.color;

    QComboBox* quality = Combo(ControlId::kQuality);
    quality->addItem(WindowTexts::kQualityStandard, int(PrintQuality::Standard));
    quality->addItem(WindowTexts::kQualityFine, int(PrintQuality::Fine));
    quality->setCurrentIndex(quality->findData(int(m_remembered.quality)));

    m_wantedPaper = m_remembered.paper;
    m_wantedTray = m_remembered.tray;
    auto* pages = static_cast<QLineEdit*>(GetDlgItem(ControlId::kPages));
    pages->setPlaceholderText(WindowTexts::kPagesHint);
    pages->setText(m_remembered.pages.ranges);
    FillPageSubsetBox(Combo(ControlId::kPageSubset), m_remembered.pages.subset);
    static_cast<QCheckBox*>(GetDlgItem(ControlId::kReverse))->setText(WindowTexts::kReverse);
    static_cast<QCheckBox*>(GetDlgItem(ControlId::kReverse))->setChecked(m_remembered.pages.reverse);
    SetUpImposingBoxes(imposingBoxes());
    ShowImposing(imposingBoxes(), m_remembered.imposing);
    connect(Combo(ControlId::kPaper), &QComboBox::activated, this,
            [this] { m_wantedPaper = SelectedPaper(Combo(ControlId::kPaper)); });
    connect(Combo(ControlId::kTray), &QComboBox::activated, this,
            [this] { m_wantedTray = SelectedTray(Combo(ControlId::kTray)); });

    // Until the printer has answered, the boxes show a plain one-sided colour job and take no choice.
    ShowPrinterOptions(SelectedDestination(), std::nullopt);
    connect(Combo(ControlId::kSides), &QComboBox::activated, this,
            [this] { m_wantedSides = Sides(Combo(ControlId::kSides)->currentData().toInt()); });
    connect(Combo(ControlId::kColor), &QComboBox::activated, this,
            [this] { m_wantedColor = ColorMode(Combo(ControlId::kColor)->currentData().toInt()); });

    // A refill of the printer box passes through several entries; only where it settles is asked about.
    m_printerOptionsTimer.setSingleShot(true);
    m_printerOptionsTimer.setInterval(0);
    connect(&m_printerOptionsTimer, &QTimer::timeout, this, &CTarnwickDlg::AskPrinterOptions);
    connect(Combo(ControlId::kPrinter), &QComboBox::currentIndexChanged, &m_printerOptionsTimer,
            qOverload<>(&QTimer::start));
    connect(&m_printerOptionsReader, &PrinterOptionsReader::optionsRead, this,
            &CTarnwickDlg::ShowPrinterOptions);
    AskPrinterOptions();
}

PrintDestination CTarnwickDlg::SelectedDestination() const {
    const QComboBox* printer = Combo(ControlId::kPrinter);
    const QString name = printer->currentData(PrinterBox::kPrinterNameRole).toString();
    // Before the print system's first answer the box holds the PDF destination's label alone.
    if (printer->currentData().toInt() == WindowTexts::kPdfDestinationEntry || name.isEmpty())
        return PrintDestination::PdfFolder();
    return PrintDestination::Queue(name);
}

ImposingBoxes CTarnwickDlg::imposingBoxes() const {
    return {Combo(ControlId::kNumberUp), Combo(ControlId::kCellOrder),
            static_cast<QCheckBox*>(GetDlgItem(ControlId::kBorder)),
            static_cast<QCheckBox*>(GetDlgItem(ControlId::kBooklet))};
}

PrintQuality CTarnwickDlg::SelectedQuality() const {
    return PrintQuality(Combo(ControlId::kQuality)->currentData().toInt());
}

JobOptions CTarnwickDlg::SelectedJobOptions() const {
    JobOptions options;
    if (const QComboBox* sides = Combo(ControlId::kSides); sides->isEnabled())
        options.sides = Sides(sides->currentData().toInt());
    if (const QComboBox* color = Combo(ControlId::kColor); color->isEnabled())
        options.color = ColorMode(color->currentData().toInt());
    return options;
}

bool CTarnwickDlg::printerOptionsPending() const {
    return m_printerOptionsTimer.isActive() || m_printerOptionsReader.reading();
}

void CTarnwickDlg::AskPrinterOptions() {
    const PrintDestination destination = SelectedDestination();
    if (m_optionsAskedFor == destination)
        return;
    m_optionsAskedFor = destination;
    // What the previous printer offered does not hold for this one: nothing is offered until it answers.
    ShowPrinterOptions(destination, std::nullopt);
    m_printerOptionsReader.request(destination);
}

void CTarnwickDlg::ShowPrinterOptions(const PrintDestination& destination,
                                      const std::optional<PrinterOptions>& options) {
    // An answer about a printer no longer chosen changes nothing.
    if (destination != SelectedDestination())
        return;
    const PrinterOptions offered = options.value_or(PrinterOptions{});
    const bool duplex = offered.offersDuplex();
    fillOptionBox(Combo(ControlId::kSides), duplex ? offered.sides : QList<Sides>{Sides::OneSided},
                  m_wantedSides, offered.sidesDefault, &sidesText);
    Combo(ControlId::kSides)->setEnabled(duplex);
    // A printer with one colour mode shows it; one that says nothing, colour.
    const bool colorChoice = offered.offersColorChoice();
    fillOptionBox(Combo(ControlId::kColor),
                  offered.colors.isEmpty() ? QList<ColorMode>{ColorMode::Color} : offered.colors,
                  m_wantedColor, offered.colorDefault, &colorText);
    Combo(ControlId::kColor)->setEnabled(colorChoice);
    FillPaperBox(Combo(ControlId::kPaper), offered, m_wantedPaper);
    FillTrayBox(Combo(ControlId::kTray), offered, m_wantedTray);
    m_offered = options;
}

std::optional<PrintTicket> CTarnwickDlg::SelectedTicket(QString* why) const {
    PrintTicket ticket;
    const std::optional<PageSelection> pages = SelectedPages(
        static_cast<const QLineEdit*>(GetDlgItem(ControlId::kPages)), Combo(ControlId::kPageSubset),
        static_cast<const QCheckBox*>(GetDlgItem(ControlId::kReverse)), why);
    if (!pages)
        return std::nullopt;
    ticket.pages = *pages;
    ticket.copies = Combo(ControlId::kCopies)->currentText().trimmed().toInt();
    ticket.paper = SelectedPaper(Combo(ControlId::kPaper));
    ticket.tray = SelectedTray(Combo(ControlId::kTray));
    ticket.options = SelectedJobOptions();
    ticket.quality = SelectedQuality();
    ticket.imposing = SelectedImposing(imposingBoxes());
    return ticket;
}

void CTarnwickDlg::RememberChoices() const {
    RememberedChoices choices;
    choices.destination = SelectedDestination();
    choices.quality = SelectedQuality();
    // A box not offered by this printer keeps what was chosen on one that offered it.
    const JobOptions options = SelectedJobOptions();
    choices.sides = options.sides != Sides::QueueDefault ? options.sides : m_wantedSides;
    choices.color = options.color != ColorMode::QueueDefault ? options.color : m_wantedColor;
    if (const std::optional<PrintTicket> ticket = SelectedTicket())
        choices.pages = ticket->pages;
    choices.imposing = SelectedImposing(imposingBoxes());
    // A paper or tray this printer lacks stays as chosen on one that had it.
    choices.paper = m_wantedPaper;
    choices.tray = m_wantedTray;
    SaveRememberedChoices(choices);
}
