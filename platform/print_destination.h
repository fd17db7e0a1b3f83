#pragma once
// Where a batch's jobs go: a queue of the print system by name, or the built-in destination that writes
// each job as a PDF file into an output folder. The kind is carried as a value, never read off a display
// label, so a print-system queue may have any name.

#include <QString>

struct PrintDestination {
    enum class Kind { Queue, PdfFolder };

    Kind kind = Kind::Queue;
    QString queue; // Kind::Queue: the queue's name; empty means the print system's default

    static PrintDestination Queue(QString name) { return {Kind::Queue, std::move(name)}; }
    static PrintDestination PdfFolder() { return {Kind::PdfFolder, {}}; }
    bool isPdfFolder() const { return kind == Kind::PdfFolder; }
    bool operator==(const PrintDestination&) const = default;
};
