#include "password_source.h"

#include "platform/file_names.h"
#include "platform/system_message.h"
#include "platform/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A password list is short; a source that goes on past this is not one.
constexpr qsizetype kMaxBytes = 1 << 20;

bool readAll(int fd, QByteArray* bytes, int* error) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        bytes->append(buffer, got);
        if (bytes->size() > kMaxBytes) {
            *error = EFBIG;
            return false;
        }
    }
}

} // namespace

std::shared_ptr<DocumentPasswords> ReadPasswords(const QString& path, int fd, QString* why) {
    if (path.isEmpty() && fd < 0)
        return nullptr;
    QByteArray bytes;
    int error = 0;
    if (!path.isEmpty()) {
        const UniqueFd file(::open(NativeFromPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!file.valid() || !readAll(file.get(), &bytes, &error)) {
            *why = QStringLiteral("cannot read the password file %1: %2")
                       .arg(path, SystemMessage(file.valid() ? error : errno));
            return nullptr;
        }
    } else {
        const UniqueFd given(fd);
        if (!readAll(given.get(), &bytes, &error)) {
            *why = QStringLiteral("cannot read passwords from descriptor %1: %2")
                       .arg(fd)
                       .arg(SystemMessage(error));
            return nullptr;
        }
    }
    auto passwords = std::make_shared<DocumentPasswords>();
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        passwords->add(line);
    }
    // What was read goes no further than the list.
    bytes.fill('\0');
    return passwords;
}
