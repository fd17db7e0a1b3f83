#pragma once
// A MuPDF stream reading an open file through its descriptor by position (pread), so several streams in
// several threads can read one descriptor at once without sharing a file offset.

struct fz_context;
struct fz_stream;

// Throws a MuPDF error when the stream cannot be made. The descriptor stays owned by the caller and must
// outlive the stream.
fz_stream* OpenDescriptorStream(fz_context* context, int fd);
