#pragma once
// The printer's own options a batch may ask for. QueueDefault sends nothing: the queue's default holds.

#include "platform/print_system_side.h"

#include <QByteArray>
#include <QList>
#include <optional>

enum class Sides { QueueDefault, OneSided, TwoSidedLongEdge, TwoSidedShortEdge };
enum class ColorMode { QueueDefault, Color, Monochrome };

struct JobOptions {
    Sides sides = Sides::QueueDefault;
    ColorMode color = ColorMode::QueueDefault;
    bool operator==(const JobOptions&) const = default;
};

// The IPP keywords of `sides` and `print-color-mode`; empty for QueueDefault.
QByteArray SidesKeyword(Sides sides);
QByteArray ColorModeKeyword(ColorMode color);
// Ours for a keyword; nothing for one we do not offer (a queue's "auto", say).
std::optional<Sides> SidesFromKeyword(const QByteArray& keyword);
std::optional<ColorMode> ColorModeFromKeyword(const QByteArray& keyword);

// A paper size of a queue: its IPP name, its size upright in hundredths of a millimetre, and the margins
// the queue reports for it (none: the whole sheet).
struct MediaSize {
    QByteArray name;
    int width = 0;
    int height = 0;
    int left = 0, bottom = 0, right = 0, top = 0;
    bool operator==(const MediaSize&) const = default;
};

// What one job asks of the paper: media-col's media-size and, when a tray was chosen, its media-source;
// and the pages of the job document the job prints, as IPP page-ranges ("1-3,5"; empty: all of them).
struct JobMedia {
    MediaSize size;
    QByteArray source;
    QByteArray pageRanges;
};

// What a destination offers of these, among the values we know, in our order, and what it does when asked
// for nothing (QueueDefault when it does not say, or says something we do not offer).
struct PrinterOptions {
    QList<Sides> sides;
    Sides sidesDefault = Sides::QueueDefault;
    QList<ColorMode> colors;
    ColorMode colorDefault = ColorMode::QueueDefault;
    QList<MediaSize> media;  // paper sizes, as its media-col-database (or media-supported) lists them
    QList<QByteArray> trays; // its media-source keywords, "auto" left out

    // A choice worth a box: two-sided printing at all, and both colour and black-and-white.
    bool offersDuplex() const {
        return sides.contains(Sides::TwoSidedLongEdge) || sides.contains(Sides::TwoSidedShortEdge);
    }
    bool offersColorChoice() const {
        return colors.contains(ColorMode::Color) && colors.contains(ColorMode::Monochrome);
    }
    // Trays are worth a box when there is more than one to choose from.
    bool offersTrayChoice() const { return trays.size() > 1; }
    // The size of that name; nothing when the queue does not have it.
    std::optional<MediaSize> mediaNamed(const QByteArray& name) const {
        for (const MediaSize& size : media)
            if (size.name == name)
                return size;
        return std::nullopt;
    }
    bool operator==(const PrinterOptions&) const = default;
};
