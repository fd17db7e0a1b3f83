#include "platform/system_message.h"

#include <cstring>

const char* SystemMessageInto(int error, char* buffer, std::size_t size) {
    // The GNU strerror_r returns its text, in the buffer or a static string of its own.
    return ::strerror_r(error, buffer, size);
}

QByteArray SystemMessageBytes(int error) {
    char buffer[256];
    return QByteArray(SystemMessageInto(error, buffer, sizeof buffer));
}

QString SystemMessage(int error) {
    return QString::fromLocal8Bit(SystemMessageBytes(error));
}
