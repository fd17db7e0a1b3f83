/*
 * Reads a descriptor from its current position through one reused buffer until the file ends, a
 * read fails, the sink refuses a piece or a stop is asked.
 */
#include "platform/file_streaming.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

StreamEnd StreamFile(int fd, const std::function<bool(const char* data, std::size_t size)>& sink,
                     const std::function<bool()>& keepSending, int* readError) {
    *readError = 0;
    std::vector<char> buffer(kStreamPiece);
    for (;;) {
        if (keepSending && !keepSending())
            return StreamEnd::Stopped;
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        // A signal came before any data: keepSending is asked again, then the read is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *readError = errno;
            return StreamEnd::ReadFailed;
        }
        if (got == 0)
            return StreamEnd::Complete;
        if (!sink(buffer.data(), std::size_t(got)))
            return StreamEnd::SinkFailed;
    }
}
