#pragma once

#include "features/library/domain/track_match_kind.h"

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarlo {

namespace small_song_view_enums {
Q_NAMESPACE
// How the desktop progress row lays out: only "LIVE"; one line; the bar
// over one line of both times; the bar over each time on its own line.
enum class DesktopProgressLayout { live, inlineRow, stackedOneLine, stackedTwoLines };
Q_ENUM_NS(DesktopProgressLayout)
} // namespace small_song_view_enums
using small_song_view_enums::DesktopProgressLayout;

inline constexpr double kDesktopProgressBarMinWidth = 120;
inline constexpr double kDesktopProgressGap = 8;

// One line needs both times, two gaps of 8 and 120 for the bar.
DesktopProgressLayout desktopPlaybackProgressLayout(bool isLive, double availableWidth, double elapsedWidth,
                                                    double totalWidth);

// The artist and the album that are present and not blank, as given, joined with " · ".
QString songSheetSubtitle(const std::optional<QString>& artist, const std::optional<QString>& album);
// The title, and the subtitle on a second line when there is one.
QString songSheetAccessibleLabel(const QString& title, const QString& subtitle);
// By the title's first strong character; the ambient direction without one.
Qt::LayoutDirection songSheetTextDirection(const QString& title, Qt::LayoutDirection ambient);

struct TrackMatchLabel {
    Q_GADGET
    QML_VALUE_TYPE(trackMatchLabel)
    Q_PROPERTY(QString text MEMBER text CONSTANT FINAL)
    Q_PROPERTY(QString description MEMBER description CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(QString tooltip MEMBER tooltip CONSTANT FINAL)

public:
    QString text;
    // The tooltip and the accessibility label.
    QString description;
    // "", "cloudOff" or "helpOutline".
    QString icon;
    // Empty when the text says it all: no tooltip shows then.
    QString tooltip;
    bool operator==(const TrackMatchLabel&) const = default;
};

TrackMatchLabel trackMatchLabelOf(TrackMatchLabelKind kind);

// For QML, as the SongViews singleton.
class SmallSongViewRules : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(SongViews)
    QML_SINGLETON
public:
    using QObject::QObject;
    // SongViewLayouts.DesktopProgressLayout.<member> in QML.
    Q_INVOKABLE tarlo::small_song_view_enums::DesktopProgressLayout progressLayout(bool isLive, double availableWidth,
                                                                                 double elapsedWidth,
                                                                                 double totalWidth) const;
    // Empty texts count as absent.
    Q_INVOKABLE QString sheetSubtitle(const QString& artist, const QString& album) const;
    Q_INVOKABLE QString sheetAccessibleLabel(const QString& title, const QString& subtitle) const
    {
        return songSheetAccessibleLabel(title, subtitle);
    }
    Q_INVOKABLE bool sheetRightToLeft(const QString& title, bool ambientRightToLeft) const;
    // Empty for none.
    Q_INVOKABLE tarlo::TrackMatchLabel matchLabel(tarlo::track_match_enums::TrackMatchLabelKind kind) const
    {
        return trackMatchLabelOf(kind);
    }
};

} // namespace tarlo
