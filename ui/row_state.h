#pragma once
// Where a row of the document list stands, as a value; the text its status cell shows comes from it.

#include "ui/window_texts.h"

#include <QString>

enum class RowState {
    Pending,           // 待处理: not printed by any batch yet, or a batch never reached it
    Working,           // 正在处理 N/M: its batch renders or sends it now
    WaitingForPrinter, // 等待打印机: every copy handed over, the print system has not said they are done
    Done,              // 完成: the print system says every copy's job completed (files written, for PDF)
    Failed,            // 失败
    PartlyPrinted, // 部分打印: a page did not render, and the print system says the pages before it printed
    Unconfirmed,   // 未确认: handed over, and the print system can no longer say whether it printed
    Stopped,       // 已停止: a stop ended it while under way, or withdrew its jobs
};

// The status cell's text; `says` is what holds a waiting row's jobs ("缺纸"), if anything.
inline QString RowStateText(RowState state, const QString& says = {}) {
    switch (state) {
    case RowState::Pending:
        return WindowTexts::kWaiting;
    case RowState::Working:
        return {};
    case RowState::WaitingForPrinter:
        return WindowTexts::WaitingForPrinter(says);
    case RowState::Done:
        return WindowTexts::kDone;
    case RowState::Failed:
        return WindowTexts::kFailed;
    case RowState::PartlyPrinted:
        return WindowTexts::kPartlyPrinted;
    case RowState::Unconfirmed:
        return WindowTexts::kUnconfirmed;
    case RowState::Stopped:
        return WindowTexts::kStopped;
    }
    return {};
}
