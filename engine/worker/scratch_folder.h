#pragma once
// The batch's private scratch folder: made fresh in the temporary location, readable by the user alone,
// and removed with everything in it when the batch ends, or earlier when the program exits. It holds a
// marker of its owner (process id and start time), so that folders left by a process that died without
// cleaning up (kill -9, a crash, power loss) are found and removed by the next batch.

#include <QString>
#include <QTemporaryDir>

class ScratchFolder {
public:
    // Made in `location`; default: TemporaryLocation().
    explicit ScratchFolder(const QString& location = {});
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

// $TMPDIR when it names an existing folder the user may write to, else /tmp: never the current directory.
QString TemporaryLocation();

// Removes the scratch folders in `location` (default: TemporaryLocation()) that belong to this user and
// whose owning process is gone. Folders of running processes, of other users, and anything else stay.
// Returns how many were removed.
int RemoveStaleScratchFolders(const QString& location = {});

// The scratch folder of the batch that is running; empty when none is.
QString ActiveScratchFolder();

// Removes the running batch's scratch folder now (the program is exiting). The batch, if it goes on,
// fails its remaining pages. Also runs when the application object is destroyed.
void DiscardActiveScratchFolder();
