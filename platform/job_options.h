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

// What a destination offers of these, among the values we know, in our order, and what it does when asked
// for nothing (QueueDefault when it does not say, or says something we do not offer).
struct PrinterOptions {
    QList<Sides> sides;
    Sides sidesDefault = Sides::QueueDefault;
    QList<ColorMode> colors;
    ColorMode colorDefault = ColorMode::QueueDefault;

    // A choice worth a box: two-sided printing at all, and both colour and black-and-white.
    bool offersDuplex() const {
        return sides.contains(Sides::TwoSidedLongEdge) || sides.contains(Sides::TwoSidedShortEdge);
    }
    bool offersColorChoice() const {
        return colors.contains(ColorMode::Color) && colors.contains(ColorMode::Monochrome);
    }
    bool operator==(const PrinterOptions&) const = default;
};
