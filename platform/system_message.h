#pragma once
// The system's own words for an errno value. strerror hands out a buffer shared by every thread, and our
// batches fail on several threads at once, so these copy the text out of a buffer of the caller's.

#include <QByteArray>
#include <QString>
#include <cstddef>

// In the locale's encoding, as the system gives it (for log lines and for C interfaces).
QByteArray SystemMessageBytes(int error);
QString SystemMessage(int error);
// Into a buffer of the caller's, for code that must not own memory across the call (MuPDF's errors jump
// past destructors). Returns the text, which may be a static string instead of the buffer.
const char* SystemMessageInto(int error, char* buffer, std::size_t size);
