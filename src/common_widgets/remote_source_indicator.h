#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

namespace remote_source_enums {
Q_NAMESPACE
// `inline_`: the word is taken in C++; its text form is "inline".
enum class RemoteSourceIndicatorVariant { artwork, compactArtwork, inline_, chip };
Q_ENUM_NS(RemoteSourceIndicatorVariant)
enum class RemoteSourceIndicatorPolicy { automatic, hidden };
Q_ENUM_NS(RemoteSourceIndicatorPolicy)
} // namespace remote_source_enums
using remote_source_enums::RemoteSourceIndicatorPolicy;
using remote_source_enums::RemoteSourceIndicatorVariant;

inline constexpr char16_t kRemoteSourceMessage[] = u"Remote source \u2014 not in your server library.";
// From this side on, artwork carries the pill with the word; below it the circle.
inline constexpr double kRemoteArtworkPillMinSide = 96;

// "RemoteSourceIndicatorVariant.artwork", "RemoteSourceIndicatorPolicy.hidden", ...
QString remoteSourceIndicatorVariantText(RemoteSourceIndicatorVariant variant);
QString remoteSourceIndicatorPolicyText(RemoteSourceIndicatorPolicy policy);

// The mark on a piece of artwork: each side is the given one when it is a
// positive finite number, else the available one when that is finite; the
// artwork's side is the smaller known one. At least 96 gives the pill,
// smaller or unknown the circle.
RemoteSourceIndicatorVariant remoteArtworkIndicatorVariant(std::optional<double> givenWidth,
                                                           std::optional<double> givenHeight,
                                                           std::optional<double> availableWidth,
                                                           std::optional<double> availableHeight);

// For QML, as the Remote singleton.
class RemoteSourceRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Remote)
    QML_SINGLETON
    Q_PROPERTY(QString message READ message CONSTANT)

public:
    using QObject::QObject;
    QString message() const { return QString::fromUtf16(kRemoteSourceMessage); }
    // Sides below 0 or not finite count as not given; artwork or compactArtwork.
    Q_INVOKABLE tarlo::remote_source_enums::RemoteSourceIndicatorVariant
    artworkVariant(double givenWidth, double givenHeight, double availableWidth, double availableHeight) const;
    // Whether an artwork of an item carries a mark at all.
    Q_INVOKABLE bool marksArtwork(bool isRemoteSource, tarlo::remote_source_enums::RemoteSourceIndicatorPolicy policy) const
    {
        return isRemoteSource && policy != RemoteSourceIndicatorPolicy::hidden;
    }
};

} // namespace tarlo
