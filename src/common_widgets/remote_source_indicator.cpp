/*
 * Picks which marker variant a piece of artwork gets and turns the two enums into text. A size
 * request from QML enters through artworkVariant, where sideOf drops unusable numbers. The free
 * function then settles each axis with measured and compares the smaller side with the pill
 * threshold. Nothing here keeps state.
 */
#include "common_widgets/remote_source_indicator.h"

#include <QMetaEnum>

#include <cmath>

namespace tarlo {

namespace {

template <typename E>
QString enumText(const char* type, E value)
{
    // valueToKey gives null for a value that is no enumerator, and fromLatin1 turns that into an
    // empty name, so the text ends at the dot.
    QString name = QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
    // Only one trailing underscore goes, so inline_ reads "RemoteSourceIndicatorVariant.inline".
    if (name.endsWith(QLatin1Char('_'))) {
        name.chop(1);
    }
    return QString::fromLatin1(type) + QLatin1Char('.') + name;
}

std::optional<double> measured(std::optional<double> given, std::optional<double> available)
{
    // The axes are settled apart: given 0 by 120 with 200 by 80 available yields 200 and 120, so
    // the side is 120 and the result is artwork.
    if (given && std::isfinite(*given) && *given > 0) {
        return given;
    }
    if (available && std::isfinite(*available)) {
        return available;
    }
    return std::nullopt;
}

std::optional<double> sideOf(double value, bool positiveOnly)
{
    if (!std::isfinite(value) || value < 0 || (positiveOnly && value == 0)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

QString remoteSourceIndicatorVariantText(RemoteSourceIndicatorVariant variant)
{
    return enumText("RemoteSourceIndicatorVariant", variant);
}

QString remoteSourceIndicatorPolicyText(RemoteSourceIndicatorPolicy policy)
{
    return enumText("RemoteSourceIndicatorPolicy", policy);
}

RemoteSourceIndicatorVariant remoteArtworkIndicatorVariant(std::optional<double> givenWidth,
                                                           std::optional<double> givenHeight,
                                                           std::optional<double> availableWidth,
                                                           std::optional<double> availableHeight)
{
    const std::optional<double> width = measured(givenWidth, availableWidth);
    const std::optional<double> height = measured(givenHeight, availableHeight);
    std::optional<double> side;
    if (width && height) {
        side = std::min(*width, *height);
    } else {
        // With one axis known, that axis decides alone; with neither, side stays empty and the
        // circle is chosen.
        side = width ? width : height;
    }
    return side && *side >= kRemoteArtworkPillMinSide ? RemoteSourceIndicatorVariant::artwork
                                                      : RemoteSourceIndicatorVariant::compactArtwork;
}

RemoteSourceIndicatorVariant RemoteSourceRules::artworkVariant(double givenWidth, double givenHeight,
                                                              double availableWidth, double availableHeight) const
{
    // An item's own size of 0 is no size: an unbounded space lays it out at 0.
    return remoteArtworkIndicatorVariant(sideOf(givenWidth, true), sideOf(givenHeight, true),
                                         sideOf(availableWidth, true), sideOf(availableHeight, true));
}

} // namespace tarlo
