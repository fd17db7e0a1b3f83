#include "document_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const char* kindOfFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

} // namespace

DocumentFile OpenDocumentFile(const QByteArray& nativePath) {
    DocumentFile file;
    const auto fail = [&](RenderFailure failure, const char* why) {
        file.fd.reset();
        file.failure = failure;
        file.error = QStringLiteral("cannot open document: cannot open file '%1': %2")
                         .arg(QString::fromUtf8(nativePath), QString::fromLocal8Bit(why));
        return std::move(file);
    };
    // Non-blocking: opening a FIFO for reading waits for a writer otherwise. It changes nothing for the
    // regular files that pass the check below.
    file.fd.reset(::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.fd.valid()) {
        // Sockets refuse to be opened at all; name them for what they are, like the rest.
        const int openError = errno;
        struct stat status {};
        if (::stat(nativePath.constData(), &status) == 0 && !S_ISREG(status.st_mode))
            return fail(RenderFailure::NotRegularFile, kindOfFile(status.st_mode));
        return fail(RenderFailure::CannotOpen, std::strerror(openError));
    }
    struct stat status {};
    if (::fstat(file.fd.get(), &status) != 0)
        return fail(RenderFailure::CannotOpen, std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return fail(RenderFailure::NotRegularFile, kindOfFile(status.st_mode));
    file.size = status.st_size;
    file.modified = status.st_mtim;
    return file;
}

bool DocumentFileUnchanged(const DocumentFile& file) {
    struct stat status {};
    return ::fstat(file.fd.get(), &status) == 0 && status.st_size == file.size &&
           status.st_mtim.tv_sec == file.modified.tv_sec && status.st_mtim.tv_nsec == file.modified.tv_nsec;
}
