#pragma once
// The messages between the rasteriser and its render processes, one packet each. We send Open (with the
// document's descriptor attached), then Page for each page; a child drawing with a memory gate sends Need
// once the page's size is known and waits for Go, and sends More whenever the page takes more than its
// share as it is drawn, waiting for Go (the larger share is its own) or NoMore (it is not: the page is
// drawn again, beginning with a Need for what it asked). The child answers Open with Opened and Page with
// Done.
// For the fine mode we send FineJob after Open instead of pages: the child writes the whole job, says
// FinePage after each page and FineDone at the end.

#include "engine/common/render_outcome.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <cstddef>
#include <optional>

enum class RenderMessage : qint32 {
    Open = 1,
    Page,
    Go,
    FineJob,
    NoMore,
    Opened = 11,
    Need,
    Done,
    FinePage,
    FineDone,
    More
};

struct OpenRequest {
    QByteArray nativePath; // only its extension is looked at
    QString scratchFolder;
    qint32 orientation = 0;
    qint64 pageTimeoutMs = 60'000;
    bool memoryGate = false; // Need before each page is drawn
    bool pageSizes = false;  // Opened lists every page's size
    // Tried in turn on an encrypted document. They exist in the two processes' memory and on this socket
    // only: never in a log line, a reason or a file.
    QList<QByteArray> passwords;
};

struct OpenReply {
    qint32 pageCount = 0;
    bool noPages = false;
    bool damaged = false;    // no pages, and MuPDF found the document damaged when it opened it
    PageResult result;       // the open's failure, if any
    QList<QSizeF> pageSizes; // in points, as drawn; only when asked for
};

// One page to draw onto a sheet of this many pixels.
struct PageRequest {
    qint32 index = 0;
    QSize sheet;
};

struct NeedReply {
    quint64 width = 0;
    quint64 height = 0;
    quint64 atLeast = 0; // bytes: what the page asked for before it was drawn again, else 0
};

// The pages of the job in print order, each with its paper and printable area as PrintableArea holds them;
// no page listed: every page on the first paper.
struct FineJobRequest {
    QList<qint32> pages;
    QList<QSizeF> papers;
    QList<QRectF> printables;
    QString outputPath;
    qint32 dpi = 0; // the printer's resolution, for pages that go as rasters; 0 when unknown
    // Imposed: each side's paper and printable rectangle, its cells' positions in `pages` (-1 blank) and
    // rectangles; empty when each page goes on its own paper.
    QList<QSizeF> sidePapers;
    QList<QRectF> sidePrintables;
    QList<QList<qint32>> sideCells;
    QList<QList<QRectF>> sideRects;
    QList<bool> sidesUpsideDown;
    bool border = false;
};

struct FinePageReply {
    qint32 pagesDone = 0;
    qint32 pageCount = 0;
};

struct FineDoneReply {
    qint32 pagesWritten = 0;
    qint32 sidesWritten = 0;   // imposed: the job's pages
    PageResult result;         // what ended the document early, if anything
    QList<qint32> rasterPages; // pages that went as rasters, at rasterDpi
    QString rasterReason;
    qint32 rasterDpi = 0;
    QString fileError;
};

QByteArray EncodeOpen(const OpenRequest& request);
QByteArray EncodePage(const PageRequest& request);
QByteArray EncodeGo();
QByteArray EncodeNoMore();
QByteArray EncodeMore(quint64 share);
QByteArray EncodeOpened(const OpenReply& reply);
QByteArray EncodeNeed(const NeedReply& need);
QByteArray EncodeDone(const PageResult& result);
QByteArray EncodeFineJob(const FineJobRequest& request);
QByteArray EncodeFinePage(const FinePageReply& reply);
QByteArray EncodeFineDone(const FineDoneReply& reply);

// What a packet is; nullopt for one that is not ours.
std::optional<RenderMessage> MessageKind(const QByteArray& packet);
std::optional<OpenRequest> DecodeOpen(const QByteArray& packet);
std::optional<PageRequest> DecodePage(const QByteArray& packet);
std::optional<OpenReply> DecodeOpened(const QByteArray& packet);
std::optional<NeedReply> DecodeNeed(const QByteArray& packet);
std::optional<quint64> DecodeMore(const QByteArray& packet);
std::optional<PageResult> DecodeDone(const QByteArray& packet);
std::optional<FineJobRequest> DecodeFineJob(const QByteArray& packet);
std::optional<FinePageReply> DecodeFinePage(const QByteArray& packet);
std::optional<FineDoneReply> DecodeFineDone(const QByteArray& packet);
