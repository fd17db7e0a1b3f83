#include "tarnwick_dlg.h"

#include "engine/batch/batch.h"
#include "engine/worker/print_worker.h"
#include "platform/dialog_units.h"
#include "platform/last_resort_exit.h"
#include "platform/spooler.h"
#include "res/dialog_templates.h"
#include "res/program_images.h"
#include "ui/about_dlg.h"
#include "ui/copies_box.h"
#include "ui/interface_texts.h"
#include "ui/main_dialog_painting.h"
#include "ui/printer_box.h"
#include "ui/status_column_delegate.h"
#include "ui/web_links.h"
#include "ui/window_texts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>
#include <climits>

namespace {

constexpr int kBusyTimerMs = 1000;
// What a window manager's frame and title bar take around the window, counted generously.
constexpr int kWindowFrameWidth = 16;
constexpr int kWindowFrameHeight = 48;
// The most a closed drop-down list may take, in dialog units: the copies and orientation boxes are 15 apart.
constexpr int kDropDownLineHeight = 14;

QWidget* MakeControl(const ControlTemplate& control, QAbstractItemModel* documentList, QWidget* parent) {
    const QString text = QString::fromUtf8(control.text);
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefaultPushButton:
        return new QPushButton(text, parent);
    case ControlKind::ListView: {
        auto* view = new QTableView(parent);
        view->setModel(documentList);
        return view;
    }
    case ControlKind::DropDownList:
        if (control.id == ControlId::kPrinter)
            return new PrinterBox(parent);
        if (control.id == ControlId::kCopies)
            return new CopiesBox(parent);
        return new QComboBox(parent);
    case ControlKind::StaticText:
        return new QLabel(text, parent);
    case ControlKind::GroupBox:
        return new QGroupBox(text, parent);
    case ControlKind::LineEdit:
        return new QLineEdit(text, parent);
    case ControlKind::CheckBox:
        return new QCheckBox(text, parent);
    }
    return nullptr;
}

} // namespace

int DefaultPrinterIndex(const QStringList& printers, const QString& defaultPrinter) {
    int selected = 0;
    for (int i = 0; i < printers.size(); ++i) {
        if (printers[i] == defaultPrinter)
            selected = i;
    }
    return selected;
}

CTarnwickDlg::CTarnwickDlg(std::unique_ptr<DialogPrompts> prompts, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_prompts(prompts ? std::move(prompts) : std::make_unique<QtDialogPrompts>()) {
    m_busyTimer.setInterval(kBusyTimerMs);
    connect(&m_busyTimer, &QTimer::timeout, this, &CTarnwickDlg::OnBusyTimer);
    m_leaveTimer.setSingleShot(true);
    connect(&m_leaveTimer, &QTimer::timeout, this, [this] { QDialog::reject(); });
    OnInitDialog();
}

CTarnwickDlg::~CTarnwickDlg() {
    if (m_workers.empty())
        return;
    // Jobs handed over stay queued; nothing more is followed.
    for (const auto& worker : m_workers)
        worker->leave();
    // When leaving, the bound counts from the request to leave, not from here.
    const QDeadlineTimer deadline = m_leaving ? m_leaveDeadline : QDeadlineTimer(kLeaveBound);
    for (const auto& worker : m_workers) {
        if (!worker->waitFor(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()))))
            LastResortExit("the batch did not stop in time; its jobs are left to the print system");
    }
}

void CTarnwickDlg::OnInitDialog() {
    CreateControls();
    SetUpDocumentList();
    // Read before the printer list arrives: its first answer selects the printer last used.
    m_remembered = LoadRememberedChoices();
    // The print system answers in the background; a slow one leaves the PDF destination alone in the box
    // until it does.
    Combo(ControlId::kPrinter)->addItem(Spooler::kPdfDestination);
    connect(&m_printerListReader, &PrinterListReader::listRead, this, &CTarnwickDlg::FillPrinterBox);
    static_cast<PrinterBox*>(GetDlgItem(ControlId::kPrinter))->setBeforePopup([this] {
        RefreshPrinterBox();
    });
    RefreshPrinterBox();
    FillCopiesBox();
    FillOrientationBox();
    SetUpPrintOptions();
    setWindowTitle(Texts::kWindowTitle);
    setWindowIcon(ProgramIcon());
    g_uiFontFace = QApplication::font().family();
    const std::pair<int, const QString&> runtimeTexts[] = {
        {ControlId::kAddFiles, Texts::kAddFiles},   {ControlId::kRemoveFile, Texts::kRemoveFile},
        {ControlId::kClearList, Texts::kClearList}, {ControlId::kStart, Texts::kStart},
        {ControlId::kAboutUs, Texts::kAboutUs},     {ControlId::kVisitWebSite, Texts::kVisitWebSite},
    };
    for (const auto& [id, text] : runtimeTexts)
        static_cast<QPushButton*>(GetDlgItem(id))->setText(text);
    static_cast<QLabel*>(GetDlgItem(ControlId::kCopiesLabel))->setText(Texts::kCopiesLabel);
    ConnectCommands();
    // The desktop gives the window no menu of its own: the about item sits in the window's context menu.
    m_contextMenu = new QMenu(this);
    connect(m_contextMenu->addAction(Texts::kAboutMenuItem), &QAction::triggered, this,
            &CTarnwickDlg::OnAbout);
    m_windowRetryFailedAction = m_contextMenu->addAction(WindowTexts::kRetryFailed);
    connect(m_windowRetryFailedAction, &QAction::triggered, this, &CTarnwickDlg::OnRetryFailed);
    m_windowWithdrawAction = m_contextMenu->addAction(WindowTexts::kWithdrawWaiting);
    m_windowWithdrawAction->setVisible(false);
    connect(m_windowWithdrawAction, &QAction::triggered, this, &CTarnwickDlg::OnWithdrawWaiting);
    connect(m_contextMenu->addAction(WindowTexts::kExportReport), &QAction::triggered, this,
            &CTarnwickDlg::OnExportReport);
    SetUpListOrder();
    UpdateRetryCommands();
    setAcceptDrops(true);
    // Enter on the list opens nothing: the user moves to a button first.
    m_documentListView->setFocus(Qt::OtherFocusReason);
}

void CTarnwickDlg::CreateControls() {
    const DialogTemplate& layout = kMainDialogTemplate;
    // At a large scale the designed size may not fit the screen: the window is then laid out with a
    // smaller font, so every control stays in reach.
    QSize room(INT_MAX, INT_MAX);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        room = screen->availableSize() - QSize(kWindowFrameWidth, kWindowFrameHeight);
    setFont(DialogUnits::dialogFontFitting(QSize(layout.cx, layout.cy), room));
    const DialogUnits units(font());
    setFixedSize(units.toPixelsX(layout.cx), units.toPixelsY(layout.cy));
    for (const ControlTemplate& control : layout.controls) {
        QWidget* widget = MakeControl(control, &m_documentList, this);
        QRect rect = units.toPixels(control.x, control.y, control.cx, control.cy);
        // A drop-down list's template height includes its opened list; closed it is one line high.
        // Laid out smaller than designed, it keeps within its slot so the boxes below stay uncovered.
        if (control.kind == ControlKind::DropDownList)
            rect.setHeight(std::min(widget->sizeHint().height(), units.toPixelsY(kDropDownLineHeight)));
        widget->setGeometry(rect);
        if (!control.visible)
            widget->hide();
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            // No default button at all: Enter acts on the button that has focus and on nothing else.
            button->setAutoDefault(false);
            button->setDefault(false);
        }
        if (auto* box = qobject_cast<QComboBox*>(widget)) {
            // A wheel turned to scroll past a box changes nothing: only a box the user moved to takes it.
            box->setFocusPolicy(Qt::StrongFocus);
            box->installEventFilter(this);
        }
        // A frame is drawn under the controls it surrounds and never takes their clicks.
        if (control.kind == ControlKind::GroupBox) {
            widget->lower();
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        if (control.id != ControlId::kStatic)
            m_controls.insert(control.id, widget);
    }
    m_documentListView = static_cast<QTableView*>(GetDlgItem(ControlId::kDocumentList));
}

void CTarnwickDlg::SetUpDocumentList() {
    QTableView* view = m_documentListView;
    view->setShowGrid(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setItemDelegateForColumn(DocumentListModel::StatusColumn, new StatusColumnDelegate(view));
    // Tab leaves the list instead of walking its cells.
    view->setTabKeyNavigation(false);
    view->installEventFilter(this);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &CTarnwickDlg::OnDocumentRowMenu);
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
    view->horizontalHeader()->setSectionsMovable(true);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The status column takes 15 per cent of the list's client width and the path column the rest, also
    // when a vertical scroll bar takes its share: the list never scrolls sideways.
    const double width = view->width() - 2 * view->frameWidth();
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->horizontalHeader()->setMinimumSectionSize(1);
    view->horizontalHeader()->setSectionResizeMode(DocumentListModel::PathColumn, QHeaderView::Stretch);
    view->horizontalHeader()->setSectionResizeMode(DocumentListModel::StatusColumn, QHeaderView::Fixed);
    view->setColumnWidth(DocumentListModel::StatusColumn, static_cast<int>(0.15 * width));
}

QComboBox* CTarnwickDlg::Combo(int id) const {
    return static_cast<QComboBox*>(GetDlgItem(id));
}

void CTarnwickDlg::RefreshPrinterBox() {
    m_printerListReader.request();
    m_printerListReader.waitFor(kPrinterListTimeoutMs);
}

void CTarnwickDlg::FillPrinterBox(const PrinterList& list) {
    auto* box = static_cast<PrinterBox*>(Combo(ControlId::kPrinter));
    const bool pdfSelected = box->currentData() == WindowTexts::kPdfDestinationEntry;
    const QString chosen =
        pdfSelected ? QString() : box->currentData(PrinterBox::kPrinterNameRole).toString();
    // A printer the print system no longer lists stays chosen, marked, rather than the box switching to
    // another destination without a word; the PDF destination is chosen by the user or when there is no
    // printer at start-up.
    // A print system that is there but does not answer says so in the box, and a start fails saying why,
    // rather than printing to files unasked.
    m_printSystemUnanswered = list.unanswered;
    m_printSystemUnreachable = list.unreachable;
    if (!list.unanswered.isEmpty() && m_printerListSeen && !chosen.isEmpty())
        return; // the printers listed before still stand; a start finds out again
    const bool unanswered = !list.unanswered.isEmpty() && !pdfSelected;
    const bool chosenGone = m_printerListSeen && !chosen.isEmpty() && !list.printers.contains(chosen);
    QList<PrinterBox::Entry> entries;
    for (const QString& printer : list.printers)
        entries.append({printer, printer, 0});
    if (unanswered)
        entries.append({WindowTexts::UnavailablePrinterEntry(WindowTexts::kPrintSystemUnanswered), QString(),
                        WindowTexts::kUnavailablePrinterEntry});
    else if (chosenGone)
        entries.append(
            {WindowTexts::UnavailablePrinterEntry(chosen), chosen, WindowTexts::kUnavailablePrinterEntry});
    // The PDF destination is known by its entry's data, never by its label.
    entries.append({Spooler::kPdfDestination, QString(), WindowTexts::kPdfDestinationEntry});
    if (m_printerListSeen && box->entries() == entries)
        return;
    box->setEntries(entries);
    int index = -1;
    if (pdfSelected && !(unanswered && !m_printerListSeen))
        index = box->count() - 1;
    else if (unanswered || chosenGone)
        index = int(list.printers.size());
    else if (m_printerListSeen)
        index = int(list.printers.indexOf(chosen));
    // The first answer selects the printer last used, when it is still there, else the default printer;
    // with no printer the PDF destination is the only entry and so the one selected.
    if (!m_printerListSeen && m_remembered.destination && !unanswered) {
        if (m_remembered.destination->isPdfFolder())
            index = box->count() - 1;
        else
            index = int(list.printers.indexOf(m_remembered.destination->queue));
    }
    if (index < 0)
        index = DefaultPrinterIndex(list.printers, list.defaultPrinter);
    m_printerListSeen = true;
    box->setCurrentIndex(index);
}

void CTarnwickDlg::FillCopiesBox() {
    QComboBox* box = Combo(ControlId::kCopies);
    QStringList numbers;
    numbers.reserve(kMaxCopies);
    for (int copies = kMinCopies; copies <= kMaxCopies; ++copies)
        numbers << QString::number(copies);
    box->addItems(numbers);
    box->setCurrentIndex(0);
}

void CTarnwickDlg::FillOrientationBox() {
    QComboBox* box = Combo(ControlId::kOrientation);
    box->addItems({WindowTexts::kPortrait, WindowTexts::kLandscape});
    box->setCurrentIndex(0);
}

void CTarnwickDlg::ConnectCommands() {
    const std::pair<int, void (CTarnwickDlg::*)()> commands[] = {
        {ControlId::kAddFiles, &CTarnwickDlg::OnAddFiles},
        {ControlId::kRemoveFile, &CTarnwickDlg::OnRemoveFile},
        {ControlId::kClearList, &CTarnwickDlg::OnClearList},
        {ControlId::kStart, &CTarnwickDlg::OnStartClicked},
        {ControlId::kVisitWebSite, &CTarnwickDlg::OnVisitWebSite},
        {ControlId::kAboutUs, &CTarnwickDlg::OnAbout},
        {ControlId::kCancel, &CTarnwickDlg::reject},
        {ControlId::kAddFolder, &CTarnwickDlg::OnAddFolder},
    };
    for (const auto& [id, handler] : commands)
        connect(static_cast<QPushButton*>(GetDlgItem(id)), &QPushButton::clicked, this, handler);
}

void CTarnwickDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Buttons are never default buttons, so Enter reaches here from the one that has focus.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
            button->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CTarnwickDlg::accept() {}

void CTarnwickDlg::reject() {
    // Once leaving, the window closes by itself within the bound; nothing is left to ask.
    if (m_leaving)
        return;
    const int waitingJobs = WaitingJobs();
    const QString question =
        waitingJobs > 0 ? WindowTexts::ExitWithJobsQuestion(waitingJobs) : WindowTexts::kExitQuestion;
    if (m_prompts->message(this, question, DialogPrompts::Buttons::YesNo) != DialogPrompts::Answer::Yes)
        return;
    LeaveNow();
}

void CTarnwickDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintMainDialog(painter, size());
    // The animation is state the paint draws, so a repaint keeps it instead of wiping it.
    PaintBusyAnimation(painter, size(), m_shownBusyPhase, busyText());
}

QString CTarnwickDlg::busyText() const {
    if (m_stopping)
        return WindowTexts::kStopping;
    return m_waitingForRoom ? WaitingForRoomNotice() : WindowTexts::kBusy;
}

void CTarnwickDlg::contextMenuEvent(QContextMenuEvent* e) {
    m_contextMenu->exec(e->globalPos());
}

void CTarnwickDlg::OnAbout() {
    ShowAboutBox(this);
}

void CTarnwickDlg::OnVisitWebSite() {
    OpenWebSite();
}
