#pragma once

#include <QDate>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// GNU modes (and moc's predefinitions) define `linux` as a macro.
#ifdef linux
#undef linux
#endif

namespace tarlo {

namespace changelog_enums {
Q_NAMESPACE

// The index orders labels and sections.
enum class ChangelogEntryType { fix, improvement, newFeature };
Q_ENUM_NS(ChangelogEntryType)

enum class ChangelogPlatform { android, ios, macos, windows, linux };
Q_ENUM_NS(ChangelogPlatform)

enum class ChangelogHighlightIcon { sparkle, equalizer, speed, headphones, performance, search, library, sync, desktop,
                                    player, download, setup, audio, queue };
Q_ENUM_NS(ChangelogHighlightIcon)

} // namespace changelog_enums

using changelog_enums::ChangelogEntryType;
using changelog_enums::ChangelogHighlightIcon;
using changelog_enums::ChangelogPlatform;

// "Fixed", "Improved", "New".
QString changelogEntryTypeLabel(ChangelogEntryType type);
// "Android", "iOS", "macOS", "Windows", "Linux".
QString changelogPlatformLabel(ChangelogPlatform platform);
// "ChangelogPlatform.linux" and the like.
QString changelogDebugText(ChangelogEntryType type);
QString changelogDebugText(ChangelogPlatform platform);
QString changelogDebugText(ChangelogHighlightIcon icon);

struct ChangelogHighlight {
    ChangelogHighlightIcon icon = ChangelogHighlightIcon::sparkle;
    QString title;
    QString description;
    bool operator==(const ChangelogHighlight&) const = default;
};

struct ChangelogEntry {
    QString text;
    ChangelogEntryType type = ChangelogEntryType::fix;
    // Empty: every platform.
    QSet<ChangelogPlatform> platforms;
    bool operator==(const ChangelogEntry&) const = default;
};

struct ChangelogVersion {
    QString version;
    QList<ChangelogEntry> entries;
    std::optional<QString> date;
    std::optional<QString> title;
    std::optional<QString> coverAsset;
    std::optional<QString> summary;
    QList<ChangelogHighlight> highlights;
    QStringList thanks;
    bool operator==(const ChangelogVersion&) const = default;
};

// [major, minor, patch] for exactly three whole-number parts, else none.
std::optional<std::array<qint64, 3>> versionParts(const ChangelogVersion& release);
bool isFeatureRelease(const ChangelogVersion& release);
// "1.5" for a feature release, else the version as stored.
QString displayVersion(const ChangelogVersion& release);
// "Tarlo " and the display version.
QString displayName(const ChangelogVersion& release);
QString displayTitle(const ChangelogVersion& release);
std::optional<QDate> releaseDate(const ChangelogVersion& release);
bool appliesTo(const ChangelogEntry& entry, ChangelogPlatform platform);
int countFor(const ChangelogVersion& release, ChangelogPlatform platform);
// The declared highlights, or up to three built from the new features that
// apply to the platform.
QList<ChangelogHighlight> highlightsFor(const ChangelogVersion& release, ChangelogPlatform platform);
// None for every platform; "Desktop" for the three desktop systems.
std::optional<QString> platformLabel(const ChangelogEntry& entry);
// Entries limited to some platforms, grouped by their label in the
// platform order (10 x lowest index + number of platforms).
QList<std::pair<QString, QList<ChangelogEntry>>> groupByPlatformLabel(const QList<ChangelogEntry>& entries);

// The release notes compiled into the program, newest first.
const QList<ChangelogVersion>& changelogReleases();

} // namespace tarlo
