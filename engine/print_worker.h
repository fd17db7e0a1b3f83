#pragma once
// The batch: walks g_printQueue top to bottom on the calling (worker) thread, rendering and printing each
// document, and posts PrintProgressEvent (WM_PRINT_PROGRESS) events to progressReceiver (none when null).
// Sheets live in a private scratch folder made for the batch and removed at its end.

#include <QString>

class QObject;

unsigned PrintWorkerProc(QObject* progressReceiver);

// Deletes every file directly in the folder whose name ends in ".png" (any letter case); folders and
// other files stay.
void ClearScratchFolder(const QString& scratchFolder);

// DiscardActiveScratchFolder(), for the window at exit, lives with the scratch folder.
#include "engine/scratch_folder.h"
