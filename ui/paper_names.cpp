/*
 * Turns IPP paper and tray names into window labels. Each lookup compares the whole name with its
 * table, then tries to take a size or number out of it, and last returns the name itself.
 */
#include "ui/paper_names.h"

#include <QRegularExpression>
#include <array>
#include <utility>

namespace {

// ISO and JIS B sizes differ (B4 is 250x353 mm against 257x364 mm), so the labels keep them apart.
constexpr std::array<std::pair<const char*, const char*>, 14> kPapers{{
    {"iso_a3_297x420mm", "A3"},
    {"iso_a4_210x297mm", "A4"},
    {"iso_a5_148x210mm", "A5"},
    {"iso_a6_105x148mm", "A6"},
    {"iso_b4_250x353mm", "B4"},
    {"iso_b5_176x250mm", "B5"},
    {"jis_b4_257x364mm", "B4（JIS）"},
    {"jis_b5_182x257mm", "B5（JIS）"},
    {"na_letter_8.5x11in", "信纸（Letter）"},
    {"na_legal_8.5x14in", "法律用纸（Legal）"},
    {"na_ledger_11x17in", "账簿纸（Ledger）"},
    {"iso_dl_110x220mm", "DL 信封"},
    {"na_number-10_4.125x9.5in", "10 号信封"},
    {"om_16k_195x270mm", "16 开"},
}};

constexpr std::array<std::pair<const char*, const char*>, 8> kTrays{{
    {"auto", "自动选择"},
    {"main", "主纸盒"},
    {"manual", "手动进纸"},
    {"by-pass-tray", "手送纸盒"},
    {"photo", "照片纸盒"},
    {"envelope", "信封纸盒"},
    {"top", "上层纸盒"},
    {"bottom", "下层纸盒"},
}};

} // namespace

QString PaperName(const QByteArray& mediaName) {
    for (const auto& [name, shown] : kPapers)
        if (mediaName == name)
            return QString::fromUtf8(shown);
    // "na_index-4x6_4x6in" reads as its size, "4x6in".
    const QString size = QString::fromUtf8(mediaName).section(u'_', -1);
    // A name without an underscore is its own last part; one ending in an underscore has an empty
    // last part and is shown whole.
    return size.isEmpty() ? QString::fromUtf8(mediaName) : size;
}

QString PaperName(const MediaSize& media) {
    return PaperName(media.name);
}

QString TrayName(const QByteArray& tray) {
    for (const auto& [name, shown] : kTrays)
        if (tray == name)
            return QString::fromUtf8(shown);
    // The anchors take whole names only: tray-12 gives 纸盒 12, while tray-12a is shown as it
    // stands.
    static const QRegularExpression kNumbered(QStringLiteral("^tray-(\\d+)$"));
    if (const QRegularExpressionMatch m = kNumbered.match(QString::fromUtf8(tray)); m.hasMatch())
        return QStringLiteral("纸盒 %1").arg(m.captured(1));
    return QString::fromUtf8(tray);
}
