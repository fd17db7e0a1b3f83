#pragma once
// The batch's private scratch folder: made fresh in the system's temporary location, readable by the user
// alone, and removed with everything in it when the batch ends, or earlier when the program exits.

#include <QString>
#include <QTemporaryDir>

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString errorString() const { return m_dir.errorString(); }
    // The folder with a trailing '/'.
    QString path() const { return m_path; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// The scratch folder of the batch that is running; empty when none is.
QString ActiveScratchFolder();

// Removes the running batch's scratch folder now (the program is exiting). The batch, if it goes on,
// fails its remaining pages. Also runs when the application object is destroyed.
void DiscardActiveScratchFolder();
