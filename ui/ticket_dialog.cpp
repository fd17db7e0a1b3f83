/*
 * Lets the user edit one ticket for the selected rows, or send them back to the batch's ticket.
 * The constructor builds the boxes from what the printer offers, and showTicket() puts a ticket
 * into them, be it the starting one or a preset. ticket() reads them back for both OK and saving a
 * preset, so both refuse pages typed wrong. The result is left in m_choice before the dialog
 * closes; Cancel closes it without touching m_choice.
 */
#include "ui/ticket_dialog.h"

#include "engine/batch/batch.h"
#include "ui/ticket_boxes.h"
#include "ui/ticket_presets.h"
#include "ui/window_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// QueueDefault reads as one-sided, since the box has no separate wording for it.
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

// A value with no entry shows the first one, so a ticket made for another printer still gives a
// valid selection here.
void select(QComboBox* box, int data) {
    const int found = box->findData(data);
    box->setCurrentIndex(found >= 0 ? found : 0);
}

} // namespace

TicketDialog::TicketDialog(const PrintTicket& start, const PrinterOptions& offered, int rows, QWidget* parent)
    : QDialog(parent), m_offered(offered) {
    setWindowTitle(WindowTexts::kTicketDialogTitle);
    // saveAsPreset() asks for the name through this function, so it can be exchanged for one that
    // opens no dialog. Cancelling the input gives an empty text, which saves nothing. The title is
    // the button's caption without its last character.
    askPresetName = [](QWidget* owner) {
        return QInputDialog::getText(owner, WindowTexts::kSavePreset.chopped(1),
                                     WindowTexts::kPresetNameQuestion)
            .trimmed();
    };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(WindowTexts::TicketDialogRows(rows), this));

    auto* presetRow = new QHBoxLayout;
    presetRow->addWidget(new QLabel(WindowTexts::kPresetLabel, this));
    m_presets = new QComboBox(this);
    presetRow->addWidget(m_presets, 1);
    auto* save = new QPushButton(WindowTexts::kSavePreset, this);
    // Push buttons in a QDialog are auto-default, so Enter could otherwise save a preset instead
    // of confirming.
    save->setAutoDefault(false);
    presetRow->addWidget(save);
    layout->addLayout(presetRow);

    auto* form = new QFormLayout;
    m_copies = new QSpinBox(this);
    // The spin box also clamps what showTicket() sets: a ticket with more copies than kMaxCopies
    // is shown with kMaxCopies.
    m_copies->setRange(kMinCopies, kMaxCopies);
    form->addRow(QStringLiteral("打印份数："), m_copies);
    m_pages = new QLineEdit(this);
    m_pages->setPlaceholderText(WindowTexts::kPagesHint);
    form->addRow(QStringLiteral("页码："), m_pages);
    auto* subsetRow = new QHBoxLayout;
    m_subset = new QComboBox(this);
    m_reverse = new QCheckBox(WindowTexts::kReverse, this);
    subsetRow->addWidget(m_subset, 1);
    subsetRow->addWidget(m_reverse);
    form->addRow(QStringLiteral("页面："), subsetRow);
    m_paper = new QComboBox(this);
    form->addRow(QStringLiteral("纸张："), m_paper);
    m_tray = new QComboBox(this);
    form->addRow(QStringLiteral("纸盒："), m_tray);
    m_sides = new QComboBox(this);
    // Without duplex the box shows a single one-sided entry and is disabled, which makes ticket()
    // leave the sides at PrintTicket's default.
    const QList<Sides> sides = offered.offersDuplex() ? offered.sides : QList<Sides>{Sides::OneSided};
    for (const Sides value : sides)
        m_sides->addItem(sidesText(value), int(value));
    m_sides->setEnabled(offered.offersDuplex());
    form->addRow(QStringLiteral("双面："), m_sides);
    m_color = new QComboBox(this);
    // A printer that reports no colours still gets the colour entry, so the box is not blank; one
    // that reports only monochrome gets only that. Neither entry stands for QueueDefault, so a
    // ticket with it shows the first entry.
    if (offered.colors.isEmpty() || offered.colors.contains(ColorMode::Color))
        m_color->addItem(WindowTexts::kColor, int(ColorMode::Color));
    if (offered.colors.contains(ColorMode::Monochrome))
        m_color->addItem(WindowTexts::kMonochrome, int(ColorMode::Monochrome));
    m_color->setEnabled(offered.offersColorChoice());
    form->addRow(QStringLiteral("颜色："), m_color);
    m_quality = new QComboBox(this);
    m_quality->addItem(WindowTexts::kQualityStandard, int(PrintQuality::Standard));
    m_quality->addItem(WindowTexts::kQualityFine, int(PrintQuality::Fine));
    form->addRow(QStringLiteral("打印质量："), m_quality);
    auto* imposingRow = new QHBoxLayout;
    // The order has to match the fields of ImposingBoxes: number, order, border, booklet. Swapping
    // the two check boxes would still compile.
    m_imposing = {new QComboBox(this), new QComboBox(this), new QCheckBox(this), new QCheckBox(this)};
    imposingRow->addWidget(m_imposing.numberUp);
    imposingRow->addWidget(new QLabel(QStringLiteral("排列："), this));
    imposingRow->addWidget(m_imposing.order, 1);
    imposingRow->addWidget(m_imposing.border);
    SetUpImposingBoxes(m_imposing);
    form->addRow(QStringLiteral("每张页数："), imposingRow);
    form->addRow(QString(), m_imposing.booklet);
    layout->addLayout(form);

    m_error = new QLabel(this);
    m_error->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0)"));
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // A button with the reset role emits neither accepted nor rejected, hence its own connection
    // below.
    QPushButton* follow = buttons->addButton(WindowTexts::kFollowBatch, QDialogButtonBox::ResetRole);
    layout->addWidget(buttons);
    // OK goes to acceptTicket() rather than accept(), so that wrong pages keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &TicketDialog::acceptTicket);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(follow, &QPushButton::clicked, this, &TicketDialog::followBatch);
    connect(save, &QPushButton::clicked, this, &TicketDialog::saveAsPreset);
    // activated comes only from the user, also when the same preset is picked again to restore its
    // values; an index set by code does not load anything. When no ticket comes back for the name,
    // the boxes stay as they are.
    connect(m_presets, &QComboBox::activated, this, [this] {
        if (const std::optional<PrintTicket> preset = LoadTicketPreset(m_presets->currentData().toString()))
            showTicket(*preset);
    });
    fillPresets({});
    // Comes last because the values are looked up among entries that have to exist by now.
    showTicket(start);
}

// Rereads the stored names. A name that is not among them, like the empty one the constructor
// passes, selects the entry for no preset.
void TicketDialog::fillPresets(const QString& selected) {
    const QSignalBlocker quiet(m_presets);
    m_presets->clear();
    m_presets->addItem(WindowTexts::kNoPreset, QString());
    for (const QString& name : TicketPresetNames())
        m_presets->addItem(name, name);
    const int found = m_presets->findData(selected);
    m_presets->setCurrentIndex(found >= 0 ? found : 0);
}

// Paper and tray are filled anew from m_offered each time, the sides and colour boxes only once in
// the constructor. Whatever this printer does not offer is replaced by a first entry, and ticket()
// then returns the replacement, not the original value.
void TicketDialog::showTicket(const PrintTicket& ticket) {
    m_copies->setValue(ticket.copies);
    m_pages->setText(ticket.pages.ranges);
    FillPageSubsetBox(m_subset, ticket.pages.subset);
    m_reverse->setChecked(ticket.pages.reverse);
    FillPaperBox(m_paper, m_offered, ticket.paper);
    FillTrayBox(m_tray, m_offered, ticket.tray);
    select(m_sides, int(ticket.options.sides));
    select(m_color, int(ticket.options.color));
    select(m_quality, int(ticket.quality));
    ShowImposing(m_imposing, ticket.imposing);
}

// Returns nothing, with why, when the pages do not parse. Disabled sides and colour boxes are not
// read, so a choice the printer does not have stays at the ticket's default instead of becoming an
// explicit request.
std::optional<PrintTicket> TicketDialog::ticket(QString* why) const {
    const std::optional<PageSelection> pages = SelectedPages(m_pages, m_subset, m_reverse, why);
    if (!pages)
        return std::nullopt;
    PrintTicket ticket;
    ticket.pages = *pages;
    ticket.copies = m_copies->value();
    ticket.paper = SelectedPaper(m_paper);
    ticket.tray = SelectedTray(m_tray);
    if (m_sides->isEnabled())
        ticket.options.sides = Sides(m_sides->currentData().toInt());
    if (m_color->isEnabled())
        ticket.options.color = ColorMode(m_color->currentData().toInt());
    ticket.quality = PrintQuality(m_quality->currentData().toInt());
    ticket.imposing = SelectedImposing(m_imposing);
    return ticket;
}

void TicketDialog::acceptTicket() {
    QString why;
    const std::optional<PrintTicket> chosen = ticket(&why);
    if (!chosen) {
        m_error->setText(WindowTexts::PagesNotValid(why));
        m_error->show();
        return;
    }
    // Stored before accept(), because whoever waits for the dialog may read the choice as soon as
    // it closes.
    m_choice = TicketChoice{chosen};
    accept();
}

void TicketDialog::followBatch() {
    // A choice holding no ticket means the rows follow the batch; it differs from Cancel, which
    // makes no choice.
    m_choice = TicketChoice{std::nullopt};
    accept();
}

// The pages are checked before the name is asked for, so nobody names a preset that cannot be
// saved. The dialog stays open afterwards, and the rows get the ticket only through OK.
void TicketDialog::saveAsPreset() {
    QString why;
    const std::optional<PrintTicket> chosen = ticket(&why);
    if (!chosen) {
        m_error->setText(WindowTexts::PagesNotValid(why));
        m_error->show();
        return;
    }
    // With no function set the name is empty and nothing is saved, the same as a cancelled
    // question.
    const QString name = askPresetName ? askPresetName(this) : QString();
    if (name.isEmpty())
        return;
    SaveTicketPreset(name, *chosen);
    // Selects the new name without loading it; the boxes already show that ticket.
    fillPresets(name);
}
