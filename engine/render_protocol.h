#pragma once
// The messages between the rasteriser and its render processes, one packet each. We send Open (with the
// document's descriptor attached), then Page for each page; a child drawing with a memory gate sends Need
// once the page's size is known and waits for Go. The child answers Open with Opened and Page with Done.

#include "page_production.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>

enum class RenderMessage : qint32 { Open = 1, Page, Go, Opened = 11, Need, Done };

struct OpenRequest {
    QByteArray nativePath; // only its extension is looked at
    QString scratchFolder;
    qint32 orientation = 0;
    qint64 pageTimeoutMs = 60'000;
    bool memoryGate = false; // Need before each page is drawn
};

struct OpenReply {
    qint32 pageCount = 0;
    bool noPages = false;
    PageResult result; // the open's failure, if any
};

struct NeedReply {
    quint64 width = 0;
    quint64 height = 0;
};

QByteArray EncodeOpen(const OpenRequest& request);
QByteArray EncodePage(qint32 index);
QByteArray EncodeGo();
QByteArray EncodeOpened(const OpenReply& reply);
QByteArray EncodeNeed(const NeedReply& need);
QByteArray EncodeDone(const PageResult& result);

// What a packet is; nullopt for one that is not ours.
std::optional<RenderMessage> MessageKind(const QByteArray& packet);
std::optional<OpenRequest> DecodeOpen(const QByteArray& packet);
std::optional<qint32> DecodePage(const QByteArray& packet);
std::optional<OpenReply> DecodeOpened(const QByteArray& packet);
std::optional<NeedReply> DecodeNeed(const QByteArray& packet);
std::optional<PageResult> DecodeDone(const QByteArray& packet);
