#include "engine/common/document_file.h"

#include "platform/system_message.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// What a name that is not a regular file stands for: in MuPDF's words for the log, and for the user.
struct KindOfFile {
    const char* log;
    QString reason;
};

KindOfFile kindOfFile(mode_t mode) {
    if (S_ISDIR(mode))
        return {"a folder", QStringLiteral("是文件夹")};
    if (S_ISFIFO(mode))
        return {"a FIFO", QStringLiteral("是命名管道")};
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return {"a device", QStringLiteral("是设备")};
    if (S_ISSOCK(mode))
        return {"a socket", QStringLiteral("是套接字")};
    return {"not a regular file", QStringLiteral("是特殊文件")};
}

} // namespace

DocumentFile OpenDocumentFile(const QByteArray& nativePath) {
    DocumentFile file;
    const auto fail = [&](RenderFailure failure, const char* why, const QString& reason) {
        file.fd.reset();
        file.failure = failure;
        file.reason = reason;
        file.logLine = QStringLiteral("cannot open document: cannot open file '%1': %2")
                           .arg(QString::fromUtf8(nativePath), QString::fromLocal8Bit(why));
        return std::move(file);
    };
    // The system's own words for an error, kept as they come.
    const auto systemError = [&](int error) {
        const QByteArray text = SystemMessageBytes(error);
        return fail(RenderFailure::CannotOpen, text.constData(), QString::fromLocal8Bit(text));
    };
    const auto notRegular = [&](mode_t mode) {
        const KindOfFile kind = kindOfFile(mode);
        return fail(RenderFailure::NotRegularFile, kind.log, kind.reason);
    };
    // Non-blocking: opening a FIFO for reading waits for a writer otherwise. It changes nothing for the
    // regular files that pass the check below.
    file.fd.reset(::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.fd.valid()) {
        // Sockets refuse to be opened at all; name them for what they are, like the rest.
        const int openError = errno;
        struct stat status {};
        if (::stat(nativePath.constData(), &status) == 0 && !S_ISREG(status.st_mode))
            return notRegular(status.st_mode);
        return systemError(openError);
    }
    struct stat status {};
    if (::fstat(file.fd.get(), &status) != 0)
        return systemError(errno);
    if (!S_ISREG(status.st_mode))
        return notRegular(status.st_mode);
    file.size = status.st_size;
    file.modified = status.st_mtim;
    return file;
}

bool DocumentFileUnchanged(const DocumentFile& file) {
    struct stat status {};
    return ::fstat(file.fd.get(), &status) == 0 && status.st_size == file.size &&
           status.st_mtim.tv_sec == file.modified.tv_sec && status.st_mtim.tv_nsec == file.modified.tv_nsec;
}

DocumentFile AdoptDocumentFile(UniqueFd fd) {
    DocumentFile file;
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        file.failure = RenderFailure::CannotOpen;
        file.reason = QStringLiteral("无法读取文档");
        file.logLine = QStringLiteral("cannot open document: no regular file was handed over");
        return file;
    }
    file.fd = std::move(fd);
    file.size = status.st_size;
    file.modified = status.st_mtim;
    return file;
}
