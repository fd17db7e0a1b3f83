#pragma once
// A main window whose questions a script answers.

#include "scripted_prompts.h"
#include "ui/tarnwick_dlg.h"

#include <QStringList>
#include <memory>

struct DialogFixture {
    DialogFixture() {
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
