#pragma once
// The main window's status texts and messages.

#include <QString>

namespace WindowTexts {
inline const QString kWaiting = QStringLiteral("待处理");
inline const QString kDone = QStringLiteral("完成");
inline const QString kFailed = QStringLiteral("失败");
// A page did not render; the pages before it printed.
inline const QString kPartlyPrinted = QStringLiteral("部分打印");
// A partly printed row's tooltip, under its reason: what printing it again sends ("第 2 至 3 页").
inline QString PrintsOnlyMissing(const QString& pages) {
    return QStringLiteral("再次打印时只打印%1").arg(pages);
}
inline const QString kStopped = QStringLiteral("已停止");
// Handed over, and the print system can no longer say whether it printed.
inline const QString kUnconfirmed = QStringLiteral("未确认");
// Every copy handed over, and the print system has not said yet that its jobs are done.
inline const QString kWaitingForPrinter = QStringLiteral("等待打印机");
inline QString WaitingForPrinter(const QString& printerSays) {
    return printerSays.isEmpty() ? kWaitingForPrinter
                                 : kWaitingForPrinter + QStringLiteral("：") + printerSays;
}
inline const QString kStop = QStringLiteral("停止"); // the start button while a batch runs
// The start button, and the busy area's text, from a stop request to the batch's end.
inline const QString kStopping = QStringLiteral("正在停止…");
// The status area after a batch: the whole list's rows by state, 完成 and 失败 always, the others when any.
struct ListCounts {
    int done = 0;
    int failed = 0;
    int partlyPrinted = 0;
    int unconfirmed = 0;
    int waiting = 0;
    int stopped = 0;
    int pending = 0;
};
inline QString ListSummary(const ListCounts& counts) {
    QString text = QStringLiteral("完成 %1 个，失败 %2 个").arg(counts.done).arg(counts.failed);
    const auto add = [&](int count, const char* what) {
        if (count > 0)
            text += QStringLiteral("，%1 %2 个").arg(QString::fromUtf8(what)).arg(count);
    };
    add(counts.partlyPrinted, "部分打印");
    add(counts.unconfirmed, "未确认");
    add(counts.waiting, "等待打印机");
    add(counts.stopped, "已停止");
    add(counts.pending, "待处理");
    return text;
}
// Where the batch is: the document under way and the batch's length.
inline QString BatchPosition(int document, int documents) {
    return QStringLiteral("第 %1/%2 个文档").arg(document).arg(documents);
}
inline QString OutputFolderLine(const QString& link) {
    return QStringLiteral("PDF 文件保存在：%1").arg(link);
}
// The summary's tooltip: files that took a numbered name because the plain one was taken.
inline const QString kRenamedFiles = QStringLiteral("以下文件因重名加了编号：");
// The printer box's data for the built-in PDF destination entry, and for a printer no longer listed.
inline constexpr int kPdfDestinationEntry = 1;
inline constexpr int kUnavailablePrinterEntry = 2;
// pages done of pages, while a document is being processed
inline QString Working(int pagesDone, int pageCount) {
    return QStringLiteral("正在处理 %1/%2").arg(pagesDone).arg(pageCount);
}
// The busy area's text while a batch runs.
inline const QString kBusy = QStringLiteral("正在处理中");

inline const QString kPortrait = QStringLiteral("纵向");
inline const QString kLandscape = QStringLiteral("横向");

// The print quality, duplex and colour boxes.
inline const QString kQualityStandard = QStringLiteral("标准");
inline const QString kQualityFine = QStringLiteral("精细");
inline const QString kOneSided = QStringLiteral("单面");
inline const QString kTwoSidedLongEdge = QStringLiteral("双面长边");
inline const QString kTwoSidedShortEdge = QStringLiteral("双面短边");
// Two-sided by hand, on a printer without duplex: each document's fronts then its backs, or the whole
// batch's fronts then all the backs. Short enough for the 双面 box.
inline const QString kManualDuplex = QStringLiteral("手动双面");
inline const QString kManualDuplexWholeBatch = QStringLiteral("手动双面（整批）");
inline const QString kTurnStackQuestion = QStringLiteral("请将打印好的纸张整叠翻面放回纸盒，然后点击继续");
inline const QString kContinue = QStringLiteral("继续");
inline const QString kColor = QStringLiteral("彩色");
inline const QString kMonochrome = QStringLiteral("黑白");

inline const QString kExitQuestion = QStringLiteral("您确定要退出吗 ?");
// Leaving while jobs still wait at the printer: they are not withdrawn.
inline QString ExitWithJobsQuestion(int jobs) {
    return QStringLiteral("还有 %1 个打印作业在等待打印机，退出后它们仍会打印。\n").arg(jobs) + kExitQuestion;
}
inline const QString kSelectOne = QStringLiteral("请选择一项");
inline const QString kConfirmRemove = QStringLiteral("确定删除吗");
inline const QString kRemoved = QStringLiteral("删除成功");
inline const QString kNothingToClear = QStringLiteral("无可清理文件");
inline const QString kConfirmClear = QStringLiteral("确定清空列表吗");
inline const QString kNothingToPrint = QStringLiteral("无可转换的文件");
// A start while the list holds finished rows, or rows whose jobs still wait at the printer: "是" prints the
// rest, "否" everything, the waiting ones again too.
inline QString OnlyUnfinishedQuestion(int finished, int waiting = 0) {
    if (waiting == 0)
        return QStringLiteral("列表中有 %1 个文档已完成。只打印未完成的文档？").arg(finished);
    const QString waits =
        QStringLiteral("%1 个文档的打印作业仍在等待打印机（选“否”会再打印一次）").arg(waiting);
    return finished == 0 ? QStringLiteral("列表中有 %1。只打印未完成的文档？").arg(waits)
                         : QStringLiteral("列表中有 %1 个文档已完成，%2。只打印未完成的文档？")
                               .arg(finished)
                               .arg(waits);
}
// 重新打印 of rows that printed, or whose jobs still wait, asks once.
inline QString PrintAgainQuestion(int rows) {
    return QStringLiteral("所选文档中有 %1 个已完成或正在等待打印机，再打印一次？").arg(rows);
}
// Withdrawing every job of this window that waits at the printer.
inline const QString kWithdrawWaiting = QStringLiteral("撤回等待的打印作业");
inline QString WithdrawWaitingQuestion(int jobs) {
    return QStringLiteral("撤回 %1 个仍在等待打印机的打印作业？其他程序的作业不受影响。").arg(jobs);
}
inline QString ManyCopiesQuestion(int copies, int jobs) {
    return QStringLiteral("每个文档打印 %1 份，共 %2 个作业？").arg(copies).arg(jobs);
}
// Copies above this are asked about before a start.
inline constexpr int kCopiesAskedAbove = 20;
// A printer the print system no longer lists, kept in the box under its name.
inline QString UnavailablePrinterEntry(const QString& printer) {
    return printer + QStringLiteral("（不可用）");
}
// The printer box's entry while the print system is there but gives no answer.
inline const QString kPrintSystemUnanswered = QStringLiteral("打印系统没有应答");
inline QString PrinterUnavailable(const QString& detail) {
    return QStringLiteral("打印机不可用：%1").arg(detail);
}

// Pages, paper and tray, in the 设置 group and the row dialog.
inline const QString kAllPages = QStringLiteral("全部页面");
inline const QString kOddPages = QStringLiteral("奇数页");
inline const QString kEvenPages = QStringLiteral("偶数页");
inline const QString kReverse = QStringLiteral("逆序");
inline const QString kNumberUpLabel = QStringLiteral("每张页数:");
inline const QString kCellOrderLabel = QStringLiteral("排列:");
inline const QString kAcrossThenDown = QStringLiteral("先横后竖");
inline const QString kDownThenAcross = QStringLiteral("先竖后横");
inline const QString kBorder = QStringLiteral("边框");
inline const QString kBooklet = QStringLiteral("小册子");
inline const QString kPagesHint = QStringLiteral("全部，或如 1-3,8,10-");
inline const QString kPaperByPageSize = QStringLiteral("按文档页面尺寸");
inline const QString kTrayByPrinter = QStringLiteral("由打印机选择");
inline const QString kDefaultPaper = QStringLiteral("A4");
// The list's contents, in the status area; pages of the documents counted so far.
inline QString ListSummary(int documents, int pages, bool counting) {
    QString text = QStringLiteral("共 %1 个文档，%2 页").arg(documents).arg(pages);
    if (counting)
        text += QStringLiteral("（正在统计页数…）");
    return text;
}
// A ticket the chosen printer cannot honour: nothing prints until it is changed.
inline QString TicketRefused(const QString& document, const QString& why) {
    return QStringLiteral("“%1”的打印设置无法用于所选打印机：%2").arg(document, why);
}
inline QString PagesNotValid(const QString& why) {
    return QStringLiteral("页码无效：%1").arg(why);
}

// The row dialog and presets.
inline const QString kTicketDialogTitle = QStringLiteral("打印设置");
inline QString TicketDialogRows(int rows) {
    return QStringLiteral("以下设置用于选中的 %1 个文档").arg(rows);
}
inline const QString kFollowBatch = QStringLiteral("跟随批次设置");
inline const QString kSavePreset = QStringLiteral("保存为预设…");
inline const QString kPresetLabel = QStringLiteral("预设：");
inline const QString kNoPreset = QStringLiteral("（无）");
inline const QString kPresetNameQuestion = QStringLiteral("预设名称：");
inline const QString kOwnTicketMarker = QStringLiteral("本文档的打印设置：");

// The list's order, in the window's menu.
inline const QString kSortMenu = QStringLiteral("排序");
inline const QString kSortByName = QStringLiteral("按名称");
inline const QString kSortByTime = QStringLiteral("按修改时间");
inline const QString kSortByFolder = QStringLiteral("按文件夹");
inline const QString kMoveUp = QStringLiteral("上移");
inline const QString kMoveDown = QStringLiteral("下移");

// a row's context menu
inline const QString kTicketSettings = QStringLiteral("打印设置…");
inline const QString kCopyReason = QStringLiteral("复制原因");
inline const QString kOpenContainingFolder = QStringLiteral("打开所在文件夹");
inline const QString kCancelPrinting = QStringLiteral("取消打印");
inline const QString kPrintAgain = QStringLiteral("重新打印");
// the window's own command once a batch left failed rows
inline const QString kRetryFailed = QStringLiteral("重试失败的文档");
// an encrypted document's turn
inline const QString kTryPasswordForOthers = QStringLiteral("其余文档也试用此密码");
inline QString PasswordQuestion(const QString& name, bool wrongBefore) {
    return wrongBefore ? QStringLiteral("密码不正确。请重新输入“%1”的密码：").arg(name)
                       : QStringLiteral("“%1”受密码保护。请输入密码：").arg(name);
}
// the window's own command: the list as a report
inline const QString kExportReport = QStringLiteral("导出报告…");
inline QString ReportNotWritten(const QString& file, const QString& why) {
    return QStringLiteral("无法写入报告 %1：%2").arg(file, why);
}
} // namespace WindowTexts
