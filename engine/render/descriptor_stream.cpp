/*
 * Feeds MuPDF from a descriptor through callbacks that refill a buffer, seek and free the state. A
 * seek reads nothing: it moves the position and empties the buffer, and the next refill reads from
 * there.
 */
#include "engine/render/descriptor_stream.h"

#include "platform/system_message.h"

#include <cerrno>
#include <cstring>
#include <mupdf/fitz.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DescriptorState {
    int fd;
    unsigned char buffer[16384];
};

int nextBytes(fz_context* ctx, fz_stream* stream, size_t) {
    auto* state = static_cast<DescriptorState*>(stream->state);
    ssize_t n = 0;
    do {
        n = ::pread(state->fd, state->buffer, sizeof state->buffer, static_cast<off_t>(stream->pos));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        char why[256];
        fz_throw(ctx, FZ_ERROR_GENERIC, "读取失败：%s", SystemMessageInto(errno, why, sizeof why));
    }
    stream->rp = state->buffer;
    stream->wp = state->buffer + n;
    // pos is the file offset of wp, the buffer's end: after 16384 bytes read at 0 it is 16384,
    // where the next refill starts.
    stream->pos += n;
    if (n == 0)
        return EOF;
    // MuPDF expects the first new byte as the result, with rp already past it.
    return *stream->rp++;
}

// MuPDF turns a seek from the current position into one from the start before calling this.
void seekTo(fz_context* ctx, fz_stream* stream, int64_t offset, int whence) {
    auto* state = static_cast<DescriptorState*>(stream->state);
    int64_t position = offset;
    if (whence == SEEK_END) {
        // The size is asked each time: a file that shrinks while it is read ends where it now ends.
        struct stat status {};
        if (::fstat(state->fd, &status) != 0) {
            char why[256];
            fz_throw(ctx, FZ_ERROR_GENERIC, "无法定位：%s", SystemMessageInto(errno, why, sizeof why));
        }
        // From the end, offset is normally zero or negative: -100 in a 5000-byte file gives 4900.
        position = status.st_size + offset;
    }
    if (position < 0)
        fz_throw(ctx, FZ_ERROR_GENERIC, "无法定位：位置在文件开头之前");
    stream->pos = position;
    stream->rp = stream->wp = state->buffer;
}

void dropState(fz_context* ctx, void* state) {
    fz_free(ctx, state);
}

} // namespace

fz_stream* OpenDescriptorStream(fz_context* ctx, int fd) {
    auto* state = static_cast<DescriptorState*>(fz_calloc(ctx, 1, sizeof(DescriptorState)));
    state->fd = fd;
    // If this throws, MuPDF has already called dropState on state.
    fz_stream* stream = fz_new_stream(ctx, state, nextBytes, dropState);
    stream->seek = seekTo;
    return stream;
}
