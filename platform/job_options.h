#pragma once
// The printer's own options a batch may ask for. QueueDefault sends nothing: the queue's default holds.

enum class Sides { QueueDefault, OneSided, TwoSidedLongEdge, TwoSidedShortEdge };
enum class ColorMode { QueueDefault, Color, Monochrome };

struct JobOptions {
    Sides sides = Sides::QueueDefault;
    ColorMode color = ColorMode::QueueDefault;
};
