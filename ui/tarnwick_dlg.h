#pragma once
// The program's one window: the document list, the print settings and the commands. Set-up is in
// tarnwick_dlg.cpp, list editing in document_list_editing.cpp, batches in job_control.cpp.

#include "engine/batch/print_job.h"
#include "ui/dialog_prompts.h"
#include "ui/document_list_model.h"
#include "ui/page_count_reader.h"
#include "ui/printer_list_reader.h"
#include "ui/printer_options_reader.h"
#include "ui/remembered_choices.h"
#include "ui/report_rows.h"
#include "ui/ticket_boxes.h"

#include <QDeadlineTimer>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

class PrintProgressEvent;
class PrintWorker;
class QLabel;
struct Batch;
class QComboBox;
class QPushButton;
class QMenu;
class QMimeData;
class QTableView;
class SingleInstance;

class CTarnwickDlg : public QDialog {
    Q_OBJECT
public:
    // Null prompts mean the real message boxes and file pickers.
    explicit CTarnwickDlg(std::unique_ptr<DialogPrompts> prompts = nullptr, QWidget* parent = nullptr);
    // A batch still running is stopped and waited for, at most until the leave bound; past it the process
    // ends here (LastResortExit): its worker posts to this window and cannot be left running without it.
    ~CTarnwickDlg() override;

    // A control by its id in the window's layout; null for an unknown id.
    QWidget* GetDlgItem(int id) const { return m_controls.value(id); }
    QTableView* documentListView() const { return m_documentListView; }
    QMenu* contextMenu() const { return m_contextMenu; }
    DocumentListModel& documentList() { return m_documentList; }

    // List editing.
    void AddDocumentRow(const QString& path);
    void AddDocumentRows(const QStringList& paths);
    void OnAddFiles();
    void OnAddFolder();
    void OnRemoveFile();
    void OnClearList();
    // Whether a dropped item counts as a document: its name ends in "pdf" or "xps", letter case ignored.
    static bool IsDroppedDocument(const QString& path);
    // Documents named from outside the window (command line, a later start): folders are scanned as
    // "添加目录" scans them, other paths taken by the drop rule. Returns how many rows were added.
    int AddOutsideDocuments(const QStringList& paths);
    // Documents a later start of the program hands over are added to this window's list.
    void AcceptHandedDocuments(SingleInstance& instance);
    // Delete or Backspace on the list: every selected row, after the same question as "移除文件".
    void OnRemoveSelectedRows();

    // The list's order: sorted (the same order twice turns it round), selected rows moved by delta places or
    // put before row `before`, as Ctrl+Up/Ctrl+Down and a drag within the list do.
    void SortList(ListOrder order);
    void MoveSelectedRows(int delta);
    void MoveSelectedRowsTo(int before);
    // The rows selected in the list, top-down.
    QList<int> SelectedRows() const;
    // Rows dragged within the list and dropped at this point of the window (a row's upper or lower half:
    // before or after it; below the rows: to the end). False for a drop that is not of rows.
    bool DropRowsOnList(const QMimeData* mime, QPoint windowPosition);
    void SelectRows(const QList<int>& rows);
    // "共 50 个文档，186 页", as the status area shows it.
    QString listSummary() const;
    // The row dialog for the selected rows (or the row of the menu): their own ticket, or the batch's again.
    void OnTicketSettings();

    // The menu of a row of the list, made ready for `row`; null for no row.
    QMenu* PrepareRowMenu(int row);
    void OnCopyReason();
    void OnCancelPrinting();
    void OnOpenContainingFolder();

    // Reads the printers again and refills the box, keeping its selection; waits for the answer at most
    // kPrinterListTimeoutMs, after that the box is refilled when the answer arrives.
    void RefreshPrinterBox();
    static constexpr int kPrinterListTimeoutMs = 1000;

    // Where the printer box points now: a queue by its name, or the PDF destination.
    PrintDestination SelectedDestination() const;
    // The duplex and colour boxes as a batch would send them: QueueDefault for a box not offered.
    JobOptions SelectedJobOptions() const;
    PrintQuality SelectedQuality() const;
    // 每张页数, 排列, 边框 and 小册子 of the 设置 group.
    ImposingBoxes imposingBoxes() const;
    // The 设置 group's ticket (the batch's); nothing, with why, while the pages are typed wrong.
    std::optional<PrintTicket> SelectedTicket(QString* why = nullptr) const;
    // What the chosen printer offers, once it has answered.
    const std::optional<PrinterOptions>& offeredOptions() const { return m_offered; }
    // The duplex and colour boxes wait for the chosen printer's answer.
    bool printerOptionsPending() const;

    // Job control. While a batch runs the start button reads "停止" and OnStart asks the batch to stop; until
    // its end arrives the button reads "正在停止…" and is disabled, and the event loop runs on. With finished
    // rows in the list (完成, 等待打印机) it first asks whether to print only the others.
    void OnStart();
    // The start button's click: ignored for kStartGuard after a batch's end, so a late click meant for 停止
    // cannot start the list again.
    void OnStartClicked();
    static constexpr std::chrono::milliseconds kStartGuard{1000};
    // The selected rows again, without the question about finished rows.
    void OnPrintAgain();
    // Every row that reads 失败.
    void OnRetryFailed();
    // "导出报告…": the list, top row first, as CSV or JSON in a file the user names.
    void OnExportReport();
    bool ExportReport(const QString& file, ReportFormat format, QString* why) const;
    // Rows that count as finished for a start: 完成, and 等待打印机 (sent, not yet done).
    int FinishedRowCount() const;
    // Withdraws, after one question, every job of this window's batches that still waits at the printer.
    void OnWithdrawWaiting();
    // The button beside the summary that does it; shown while any row waits at the printer.
    QPushButton* withdrawButton() const { return m_withdrawButton; }
    // What the status area shows beside the busy animation during a batch ("第 12/300 个文档").
    QString batchPosition() const;
    bool batchRunning() const { return m_batchRunning; }
    bool stopping() const { return m_stopping; }
    // The busy area's text: what the running batch is doing, or waiting for.
    QString busyText() const;
    // What the running (or last) batch was started with; null before the first.
    const Batch* currentBatch() const;
    // The worker thread of the running (or just finished) batch has not returned yet.
    bool workerAlive() const;
    // The animation's counter, and the phase drawn now (0: nothing, 1-3: which square is black).
    int busyPhase() const { return m_busyPhase; }
    int shownBusyPhase() const { return m_shownBusyPhase; }
    const QTimer& busyTimer() const { return m_busyTimer; }
    void OnBusyTimer();

    void OnAbout();
    void OnVisitWebSite();

    // Enter never closes the window; closing always asks first.
    void accept() override;
    void reject() override;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void OnInitDialog();
    void CreateControls();
    void SetUpDocumentList();
    void FillPrinterBox(const PrinterList& list);
    void OnDocumentRowMenu(const QPoint& pos);
    void FillCopiesBox();
    void FillOrientationBox();
    // Print quality, duplex and colour (print_options.cpp).
    void SetUpPrintOptions();
    void AskPrinterOptions();
    void ShowPrinterOptions(const PrintDestination& destination,
                            const std::optional<PrinterOptions>& options);
    void RememberChoices() const;
    void ConnectCommands();
    void SetUpListOrder();
    void UpdateListSummary();
    // Keys and drags of the list's order; true when the event was taken.
    bool ListOrderEvent(QObject* watched, QEvent* e);
    static bool IsRowDrag(const QMimeData* mime);

    void OnPrintProgress(const PrintProgressEvent& progress);
    void EndBatch();
    void SetBatchControlsEnabled(bool enabled);
    QComboBox* Combo(int id) const;

    std::unique_ptr<DialogPrompts> m_prompts;
    QHash<int, QWidget*> m_controls;
    DocumentListModel m_documentList;
    QTableView* m_documentListView = nullptr;
    QMenu* m_contextMenu = nullptr;
    QMenu* m_rowMenu = nullptr;
    QAction* m_copyReasonAction = nullptr;
    QAction* m_openFolderAction = nullptr;
    QAction* m_cancelPrintingAction = nullptr;
    QAction* m_ticketAction = nullptr;
    PageCountReader m_pageCounter;
    QLabel* m_listSummary = nullptr;
    QTimer m_listSummaryTimer; // one update for a burst of changes
    std::optional<ListOrder> m_lastSort;
    bool m_sortDescending = false;
    QPoint m_dragStart{-1, -1};
    QString m_rowMenuPath; // the row is found again by its document: rows may come and go meanwhile
    PrinterListReader m_printerListReader;
    bool m_printerListSeen = false;
    QString m_printSystemUnanswered;  // why the last printer list did not come; empty when it came
    QString m_printSystemUnreachable; // why no print system was there for the last list; empty when one was
    PrinterOptionsReader m_printerOptionsReader;
    QTimer m_printerOptionsTimer; // one question for the printer box's settled choice
    std::optional<PrintDestination> m_optionsAskedFor;
    RememberedChoices m_remembered; // as read at start-up
    // What the user chose last in the duplex and colour boxes: kept where the next printer offers it.
    Sides m_wantedSides = Sides::QueueDefault;
    ManualDuplex m_wantedManualDuplex = ManualDuplex::Off;
    bool m_askingToTurnStack = false; // the question between the passes is open
    ColorMode m_wantedColor = ColorMode::QueueDefault;
    PaperChoice m_wantedPaper;
    QByteArray m_wantedTray;
    std::optional<PrinterOptions> m_offered; // by the printer chosen now; none until it answers

    bool m_batchRunning = false;
    int m_busyPhase = 0;
    int m_shownBusyPhase = 0;
    QTimer m_busyTimer;

public:
    // Leaves without asking (a termination signal, or "是" to the exit question): asks the batch to stop,
    // emits leaving(), and closes the window when the batch's end arrives or kLeaveBound has passed,
    // whichever comes first. The event loop runs meanwhile; a second call changes nothing.
    void LeaveNow();
    bool isLeaving() const { return m_leaving; }
    // What the status area says after a batch; empty before the first.
    QString batchSummary() const;
    QLabel* batchSummaryLabel() const { return m_batchSummary; }
    // The longest leaving takes, from the request to the window's end with its worker returned or given up.
    static constexpr std::chrono::milliseconds kLeaveBound{2000};

signals:
    // Leaving has begun: whatever this process holds for the user's session (the single-instance lock)
    // is to be given up now, before the batch has wound down.
    void leaving();

private:
    // The whole list's rows by state, and where the last batch's files went.
    void ShowBatchSummary();
    // The summary again, after a document's jobs ended at the printer.
    void UpdateBatchSummary();
    // A document's row once the batch, or the print system, is done with it.
    void ShowDocumentEnd(int row, const DocumentOutcome& outcome);
    // A row printed in part prints only its missing pages from now on: they become its ticket's pages.
    void KeepOnlyMissingPages(int row, int queueIndex, const DocumentOutcome& outcome);
    void HideBatchSummary();
    // Starts a batch of these documents (top-down order) with the window's settings, after the questions a
    // start asks about them.
    // Passwords: those the documents try; null for the window's own.
    void StartBatch(const QStringList& documents, std::shared_ptr<DocumentPasswords> passwords = nullptr);
    // The selected printer when the print system no longer lists it (its entry reads "（不可用）"); empty
    // for an available printer or the PDF destination. Reads the printers again first, within its bound.
    QString UnavailableSelectedPrinter();
    // Every document fails at once with why, as a batch would have reported it.
    void FailEveryDocument(const QStringList& documents, const QString& reason);
    void ShowBatchPosition(int queueIndex, const QString& documentPath);
    void FollowCurrentRow(int row);
    void UpdateRetryCommands();
    // Jobs of this window's batches still waiting at the printer.
    int WaitingJobs() const;

    void ShowStopping();

    // The running batch last, after earlier ones that still follow their jobs at the printer.
    std::vector<std::unique_ptr<PrintWorker>> m_workers;
    PrintWorker* currentWorker() const;
    // Drops the workers of earlier batches that have ended.
    void ReapWorkers();
    QString m_summaryOutputFolder; // the PDF destination's folder of the last batch; empty for a queue
    QString m_startText;           // the start button's own text, back when a batch ends
    ReportRows m_reportRows;       // what each row's last batch made of it, for the report
    // Encrypted documents: the passwords every document of this window's batches tries (in memory only),
    // documents waiting for the user's password in the order their turn came, and documents given one,
    // printed again with it once the batch under way has ended.
    void AskForPasswords();
    // The fronts have printed: the user turns the stack over and goes on, or stops.
    void AskToTurnStack();
    void StartPasswordRetries();
    std::shared_ptr<DocumentPasswords> m_passwords = std::make_shared<DocumentPasswords>();
    struct PasswordTurn {
        QString path;
        bool wrongBefore = false;
    };
    QList<PasswordTurn> m_passwordTurns;
    QStringList m_passwordRetries;
    std::shared_ptr<DocumentPasswords> m_retryPasswords = std::make_shared<DocumentPasswords>();
    QSet<QString> m_passwordTried; // documents the user gave a password for
    bool m_askingPassword = false;
    QLabel* m_batchSummary = nullptr;
    bool m_stopping = false;
    bool m_waitingForRoom = false; // the running batch's document waits for room in a full print system
    bool m_leaving = false;
    QDeadlineTimer m_leaveDeadline;
    QTimer m_leaveTimer;
    QDeadlineTimer m_startGuard; // expired, unless a batch ended within kStartGuard
    QLabel* m_batchPosition = nullptr;
    QStringList m_batchDocuments; // of the running (or last) batch, top-down
    int m_documentsReached = 0;
    QString m_followedPath;     // the document the list last followed; rows may come and go meanwhile
    int m_filesWritten = 0;     // by the PDF destination, in this batch
    QStringList m_renamedFiles; // written under a name with a number, the plain one being taken
    QAction* m_printAgainAction = nullptr;
    QAction* m_retryFailedAction = nullptr;
    QAction* m_windowRetryFailedAction = nullptr;
    QAction* m_windowWithdrawAction = nullptr;
    QPushButton* m_withdrawButton = nullptr;
    // Shows the withdraw commands while any row waits at the printer.
    void UpdateWithdrawCommands();
};

// Which printer box entry the set-up selects: the last printer whose name is exactly the default
// printer's name, else the first.
int DefaultPrinterIndex(const QStringList& printers, const QString& defaultPrinter);
