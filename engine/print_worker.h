#pragma once
// The batch: walks g_printQueue top to bottom on the calling (worker) thread, rendering and printing each
// document, and posts PrintProgressEvent (WM_PRINT_PROGRESS) events to progressReceiver.

#include <QString>

class QObject;

unsigned PrintWorkerProc(QObject* progressReceiver);

// Deletes every file directly in the folder whose name ends in ".png" (any letter case); folders and
// other files stay.
void ClearScratchFolder(const QString& scratchFolder);
