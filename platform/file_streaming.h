#pragma once
// A file handed on in pieces small enough that a stop is seen within a few milliseconds, whatever takes the
// pieces (an upload to the print system, the PDF destination's file).

#include <cstddef>
#include <functional>

// Why sending stopped between the pieces of a file.
enum class StreamEnd { Complete, ReadFailed, SinkFailed, Stopped };

inline constexpr std::size_t kStreamPiece = 256 << 10;

// Hands the rest of the file to `sink` in pieces, asking keepSending (when given) before each. readError
// receives the errno of a failed read, else 0.
StreamEnd StreamFile(int fd, const std::function<bool(const char* data, std::size_t size)>& sink,
                     const std::function<bool()>& keepSending, int* readError);
