#pragma once
// The window's choices that outlive it: the printer, the print quality, duplex, colour, pages, paper and tray
// last used (the batch's ticket but its copies), kept
// in the user's configuration folder. A settings file that is damaged, missing or cannot be written
// leaves the defaults; it never stops the program.

#include "engine/batch/batch.h"
#include "platform/job_options.h"
#include "platform/print_destination.h"

#include <optional>

struct RememberedChoices {
    std::optional<PrintDestination> destination; // none: nothing remembered
    PrintQuality quality = PrintQuality::Standard;
    Sides sides = Sides::QueueDefault; // QueueDefault: nothing remembered
    ColorMode color = ColorMode::QueueDefault;
    PageSelection pages;
    PaperChoice paper;
    QByteArray tray; // empty: the printer chooses
    Imposing imposing;
};

RememberedChoices LoadRememberedChoices();
// Returns false when the settings could not be written (the choices then last as long as the program).
bool SaveRememberedChoices(const RememberedChoices& choices);
