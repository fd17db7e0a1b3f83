/*
 * Turns each message into a byte array and back with QDataStream. A packet is its kind as a qint32
 * followed by the bare fields, without names or a version, so each encoder and its decoder must
 * list the same fields in the same order, and both processes must use the same default stream
 * format of Qt. The encode and decode templates handle the kind and the error check, and the
 * functions below them supply only the field lists. MessageKind reads just the kind, so a receiver
 * can pick the decoder.
 */
#include "engine/common/render_protocol.h"

#include <QDataStream>
#include <QIODevice>

namespace {

// Used wherever a message carries a PageResult: Opened, Done and FineDone.
QDataStream& operator<<(QDataStream& out, const PageResult& result) {
    return out << result.reason << result.logLine << qint32(result.failure) << qint32(result.mupdfError);
}

QDataStream& operator>>(QDataStream& in, PageResult& result) {
    qint32 failure = 0, error = 0;
    in >> result.reason >> result.logLine >> failure >> error;
    // The accepted range is the enum's first to last value, 0 to 10, so 11 or -1 marks the stream
    // corrupt and decode then drops the whole packet. An enumerator added after PasswordWrong must
    // become the upper bound here.
    if (failure < qint32(RenderFailure::None) || failure > qint32(RenderFailure::PasswordWrong))
        in.setStatus(QDataStream::ReadCorruptData);
    result.failure = RenderFailure(failure);
    result.mupdfError = error;
    return in;
}

// write adds the fields after the kind; the stream writes straight into packet, so it is complete
// when returned.
template <typename Write> QByteArray encode(RenderMessage kind, Write write) {
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    out << qint32(kind);
    write(out);
    return packet;
}

// Reads a packet of the given kind; nullopt when it is another kind or cut short.
template <typename T, typename Read>
std::optional<T> decode(const QByteArray& packet, RenderMessage kind, Read read) {
    QDataStream in(packet);
    qint32 found = 0;
    in >> found;
    // An empty packet leaves found at 0, which is no kind, as the values start at 1.
    if (found != qint32(kind))
        return std::nullopt;
    T value{};
    read(in, value);
    // Checked once after all the fields, since a failed read leaves its status set. A Page packet
    // is 16 bytes, 4 each for kind, index, width and height; cut to 12, it fails here and no
    // half-read value gets out.
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return value;
}

} // namespace

QByteArray EncodeOpen(const OpenRequest& r) {
    return encode(RenderMessage::Open, [&](QDataStream& out) {
        // The passwords go into the packet as they are, so its bytes must not reach a log or a
        // file.
        out << r.nativePath << r.scratchFolder << r.orientation << r.pageTimeoutMs << r.memoryGate
            << r.pageSizes << r.passwords;
    });
}

QByteArray EncodePage(const PageRequest& r) {
    return encode(RenderMessage::Page, [&](QDataStream& out) { out << r.index << r.sheet; });
}

// Go and NoMore are the kind alone, 4 bytes, so MessageKind is enough to read them and they have
// no decoder.
QByteArray EncodeGo() {
    return encode(RenderMessage::Go, [](QDataStream&) {});
}

QByteArray EncodeNoMore() {
    return encode(RenderMessage::NoMore, [](QDataStream&) {});
}

QByteArray EncodeMore(quint64 share) {
    return encode(RenderMessage::More, [&](QDataStream& out) { out << share; });
}

QByteArray EncodeOpened(const OpenReply& r) {
    return encode(RenderMessage::Opened, [&](QDataStream& out) {
        out << r.pageCount << r.noPages << r.damaged << r.result << r.pageSizes;
    });
}

QByteArray EncodeNeed(const NeedReply& n) {
    return encode(RenderMessage::Need, [&](QDataStream& out) { out << n.width << n.height << n.atLeast; });
}

QByteArray EncodeDone(const PageResult& result) {
    return encode(RenderMessage::Done, [&](QDataStream& out) { out << result; });
}

std::optional<RenderMessage> MessageKind(const QByteArray& packet) {
    QDataStream in(packet);
    qint32 kind = 0;
    in >> kind;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    // The cast is defined for any number because the enum has a fixed underlying type; the cases
    // then let through only the listed values. 6, in the gap between NoMore and Opened, falls out
    // to nullopt. A new kind must be added here or its packets are taken for foreign ones.
    switch (RenderMessage(kind)) {
    case RenderMessage::Open:
    case RenderMessage::Page:
    case RenderMessage::Go:
    case RenderMessage::Opened:
    case RenderMessage::Need:
    case RenderMessage::Done:
    case RenderMessage::FineJob:
    case RenderMessage::FinePage:
    case RenderMessage::FineDone:
    case RenderMessage::NoMore:
    case RenderMessage::More:
        return RenderMessage(kind);
    }
    return std::nullopt;
}

std::optional<OpenRequest> DecodeOpen(const QByteArray& packet) {
    return decode<OpenRequest>(packet, RenderMessage::Open, [](QDataStream& in, OpenRequest& r) {
        in >> r.nativePath >> r.scratchFolder >> r.orientation >> r.pageTimeoutMs >> r.memoryGate >>
            r.pageSizes >> r.passwords;
    });
}

std::optional<PageRequest> DecodePage(const QByteArray& packet) {
    return decode<PageRequest>(packet, RenderMessage::Page,
                               [](QDataStream& in, PageRequest& r) { in >> r.index >> r.sheet; });
}

std::optional<OpenReply> DecodeOpened(const QByteArray& packet) {
    return decode<OpenReply>(packet, RenderMessage::Opened, [](QDataStream& in, OpenReply& r) {
        in >> r.pageCount >> r.noPages >> r.damaged >> r.result >> r.pageSizes;
    });
}

std::optional<NeedReply> DecodeNeed(const QByteArray& packet) {
    return decode<NeedReply>(packet, RenderMessage::Need,
                             [](QDataStream& in, NeedReply& n) { in >> n.width >> n.height >> n.atLeast; });
}

std::optional<quint64> DecodeMore(const QByteArray& packet) {
    return decode<quint64>(packet, RenderMessage::More, [](QDataStream& in, quint64& share) { in >> share; });
}

// Also nullopt when the failure number inside is out of range, not only when the packet is short.
std::optional<PageResult> DecodeDone(const QByteArray& packet) {
    return decode<PageResult>(packet, RenderMessage::Done, [](QDataStream& in, PageResult& r) { in >> r; });
}

QByteArray EncodeFineJob(const FineJobRequest& r) {
    return encode(RenderMessage::FineJob, [&](QDataStream& out) {
        // The five side lists are sent even when empty; each list carries its own length, so an
        // empty one still keeps its place in the order.
        out << r.pages << r.papers << r.printables << r.outputPath << r.dpi << r.sidePapers
            << r.sidePrintables << r.sideCells << r.sideRects << r.sidesUpsideDown << r.border;
    });
}

QByteArray EncodeFinePage(const FinePageReply& r) {
    return encode(RenderMessage::FinePage, [&](QDataStream& out) { out << r.pagesDone << r.pageCount; });
}

QByteArray EncodeFineDone(const FineDoneReply& r) {
    return encode(RenderMessage::FineDone, [&](QDataStream& out) {
        // sidesWritten goes last although the struct declares it second: the order here and in
        // DecodeFineDone is what counts, not that of the struct.
        out << r.pagesWritten << r.result << r.rasterPages << r.rasterReason << r.rasterDpi << r.fileError
            << r.sidesWritten;
    });
}

std::optional<FineJobRequest> DecodeFineJob(const QByteArray& packet) {
    return decode<FineJobRequest>(packet, RenderMessage::FineJob, [](QDataStream& in, FineJobRequest& r) {
        in >> r.pages >> r.papers >> r.printables >> r.outputPath >> r.dpi >> r.sidePapers >>
            r.sidePrintables >> r.sideCells >> r.sideRects >> r.sidesUpsideDown >> r.border;
    });
}

std::optional<FinePageReply> DecodeFinePage(const QByteArray& packet) {
    return decode<FinePageReply>(packet, RenderMessage::FinePage,
                                 [](QDataStream& in, FinePageReply& r) { in >> r.pagesDone >> r.pageCount; });
}

std::optional<FineDoneReply> DecodeFineDone(const QByteArray& packet) {
    return decode<FineDoneReply>(packet, RenderMessage::FineDone, [](QDataStream& in, FineDoneReply& r) {
        in >> r.pagesWritten >> r.result >> r.rasterPages >> r.rasterReason >> r.rasterDpi >> r.fileError >>
            r.sidesWritten;
    });
}
