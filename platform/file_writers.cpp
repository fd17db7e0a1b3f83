/*
 * Tries a read lease on the file: granted means no writer, EAGAIN means there is one, and any
 * other error leaves the question open.
 */
#include "platform/file_writers.h"

#include "platform/file_names.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>

std::optional<bool> FileHasWriter(const QString& path) {
    // O_NONBLOCK keeps the open from waiting, as on a FIFO without a writer.
    const UniqueFd fd(::open(NativeFromPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid())
        return std::nullopt;
    if (::fcntl(fd.get(), F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(fd.get(), F_SETLEASE, F_UNLCK);
        return false;
    }
    if (errno == EAGAIN)
        return true;
    return std::nullopt;
}
