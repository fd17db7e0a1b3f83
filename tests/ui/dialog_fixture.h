#pragma once
// A main window whose questions a script answers.

#include "scripted_prompts.h"
#include "ui/settings_file.h"
#include "ui/tarnwick_dlg.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSettings>
#include <QStringList>
#include <functional>
#include <memory>

// Removes what windows remembered between starts.
inline void ForgetRememberedChoices() {
    QSettings(SettingsFilePath(), QSettings::IniFormat).clear();
}

struct DialogFixture {
    // Each window starts from nothing remembered, whatever an earlier test's window chose.
    explicit DialogFixture(bool forgetChoices = true) {
        if (forgetChoices)
            ForgetRememberedChoices();
        auto owned = std::make_unique<ScriptedPrompts>();
        prompts = owned.get();
        dialog = std::make_unique<CTarnwickDlg>(std::move(owned));
    }

    QStringList rows() const { return dialog->documentList().pathsTopDown(); }
    QStringList statuses() const {
        QStringList all;
        for (int row = 0; row < dialog->documentList().rowCount(); ++row)
            all << dialog->documentList().status(row);
        return all;
    }

    ScriptedPrompts* prompts = nullptr;
    std::unique_ptr<CTarnwickDlg> dialog;
};

// Runs the event loop until done() holds; false when timeoutMs passed first.
inline bool ProcessEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
