/*
 * Translates duplex and colour choices to and from their IPP keywords. Both directions search the
 * same constant tables, so a keyword is written down once and the two cannot disagree.
 */
#include "job_options.h"

#include <array>
#include <utility>

namespace {

// QueueDefault has no row: its keyword comes out empty, and no keyword leads back to it.
constexpr std::array<std::pair<Sides, const char*>, 3> kSidesKeywords{{
    {Sides::OneSided, "one-sided"},
    {Sides::TwoSidedLongEdge, "two-sided-long-edge"},
    {Sides::TwoSidedShortEdge, "two-sided-short-edge"},
}};
constexpr std::array<std::pair<ColorMode, const char*>, 2> kColorKeywords{{
    {ColorMode::Color, "color"},
    {ColorMode::Monochrome, "monochrome"},
}};

template <typename Value, size_t N>
QByteArray keywordOf(const std::array<std::pair<Value, const char*>, N>& table, Value value) {
    for (const auto& [known, keyword] : table) {
        if (known == value)
            return keyword;
    }
    return {};
}

template <typename Value, size_t N>
std::optional<Value> valueOf(const std::array<std::pair<Value, const char*>, N>& table,
                             const QByteArray& keyword) {
    // The comparison is exact, case included: "color" gives Color, while "Color" and an empty
    // keyword give nothing.
    for (const auto& [known, word] : table) {
        if (keyword == word)
            return known;
    }
    return std::nullopt;
}

} // namespace

QByteArray SidesKeyword(Sides sides) {
    return keywordOf(kSidesKeywords, sides);
}

QByteArray ColorModeKeyword(ColorMode color) {
    return keywordOf(kColorKeywords, color);
}

std::optional<Sides> SidesFromKeyword(const QByteArray& keyword) {
    return valueOf(kSidesKeywords, keyword);
}

std::optional<ColorMode> ColorModeFromKeyword(const QByteArray& keyword) {
    return valueOf(kColorKeywords, keyword);
}
