/*
 * Turns the compiled release table into ChangelogVersion values and derives what the changelog
 * shows from them: labels, version names, dates, highlights and groups by platform.
 * changelogReleases() builds the list at first use and hands out the same one afterwards; the
 * other functions work from their arguments alone. versionParts() decides what counts as a feature
 * release, and the display names build on that. The order of the platform enum matters throughout,
 * as it sets the sorting, the group keys and the meaning of the mask bits.
 */
#include "features/changelog/changelog_release.h"

#include "features/changelog/changelog_release_table.h"

#include <QMetaEnum>
#include <QRegularExpression>

#include <algorithm>

namespace tarlo {

namespace {

// Reads the names from Qt's meta-object data, so it needs an enum registered with Q_ENUM_NS. A
// value outside the enum has no key and leaves nothing after the dot.
template <typename E>
QString debugTextOf(E value)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    return QString::fromLatin1(meta.enumName()) + QLatin1Char('.')
           + QString::fromLatin1(meta.valueToKey(static_cast<int>(value)));
}

// A QSet has no dependable order; sorting by enum index makes the lists comparable and the labels
// stable.
QList<ChangelogPlatform> sortedPlatforms(const QSet<ChangelogPlatform>& set)
{
    QList<ChangelogPlatform> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

QString changelogEntryTypeLabel(ChangelogEntryType type)
{
    switch (type) {
    case ChangelogEntryType::fix:
        return QStringLiteral("Fixed");
    case ChangelogEntryType::improvement:
        return QStringLiteral("Improved");
    case ChangelogEntryType::newFeature:
        return QStringLiteral("New");
    }
    return {};
}

QString changelogPlatformLabel(ChangelogPlatform platform)
{
    switch (platform) {
    case ChangelogPlatform::android:
        return QStringLiteral("Android");
    case ChangelogPlatform::ios:
        return QStringLiteral("iOS");
    case ChangelogPlatform::macos:
        return QStringLiteral("macOS");
    case ChangelogPlatform::windows:
        return QStringLiteral("Windows");
    case ChangelogPlatform::linux:
        return QStringLiteral("Linux");
    }
    return {};
}

QString changelogDebugText(ChangelogEntryType type)
{
    return debugTextOf(type);
}

QString changelogDebugText(ChangelogPlatform platform)
{
    return debugTextOf(platform);
}

QString changelogDebugText(ChangelogHighlightIcon icon)
{
    return debugTextOf(icon);
}

std::optional<std::array<qint64, 3>> versionParts(const ChangelogVersion& release)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // Empty parts are kept, so "1..0" passes the size check and fails in the loop, while "1.5"
    // stops at the check.
    const QStringList parts = release.version.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    std::array<qint64, 3> numbers{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toLongLong(&ok);
        // toLongLong() alone would accept a sign, as in "+1", so the digits pattern must match
        // too; a number too large for qint64 fails through ok.
        if (!ok || !digits.match(parts[i]).hasMatch()) {
            return std::nullopt;
        }
    }
    return numbers;
}

bool isFeatureRelease(const ChangelogVersion& release)
{
    const auto parts = versionParts(release);
    // The patch number alone decides: 1.5.0 and 2.0.0 count, 1.5.1 does not, nor does a version
    // that cannot be split into three numbers.
    return parts && (*parts)[2] == 0;
}

QString displayVersion(const ChangelogVersion& release)
{
    if (isFeatureRelease(release)) {
        // The dereference holds because isFeatureRelease() is true only when versionParts() gave a
        // value.
        const auto parts = *versionParts(release);
        return QStringLiteral("%1.%2").arg(parts[0]).arg(parts[1]);
    }
    return release.version;
}

QString displayName(const ChangelogVersion& release)
{
    return QStringLiteral("Tarlo ") + displayVersion(release);
}

QString displayTitle(const ChangelogVersion& release)
{
    return release.title ? *release.title : displayName(release);
}

std::optional<QDate> releaseDate(const ChangelogVersion& release)
{
    if (!release.date) {
        return std::nullopt;
    }
    const QDate date = QDate::fromString(*release.date, Qt::ISODate);
    // A text that is no real ISO date is treated like an absent one.
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

bool appliesTo(const ChangelogEntry& entry, ChangelogPlatform platform)
{
    return entry.platforms.isEmpty() || entry.platforms.contains(platform);
}

int countFor(const ChangelogVersion& release, ChangelogPlatform platform)
{
    return int(std::count_if(release.entries.begin(), release.entries.end(),
                             [platform](const ChangelogEntry& entry) { return appliesTo(entry, platform); }));
}

QList<ChangelogHighlight> highlightsFor(const ChangelogVersion& release, ChangelogPlatform platform)
{
    // Declared highlights are returned whole, without the platform filter or the limit of three
    // that apply below.
    if (!release.highlights.isEmpty()) {
        return release.highlights;
    }
    QList<ChangelogHighlight> built;
    for (const ChangelogEntry& entry : release.entries) {
        if (built.size() == 3) {
            break;
        }
        if (entry.type == ChangelogEntryType::newFeature && appliesTo(entry, platform)) {
            built.append({ChangelogHighlightIcon::sparkle, entry.text, QString()});
        }
    }
    return built;
}

std::optional<QString> platformLabel(const ChangelogEntry& entry)
{
    if (entry.platforms.isEmpty()) {
        return std::nullopt;
    }
    const QList<ChangelogPlatform> platforms = sortedPlatforms(entry.platforms);
    // Needs the sorted list and matches exactly these three; with Android added, the label is
    // "Android, macOS, Windows and Linux".
    if (platforms
        == QList<ChangelogPlatform>{ChangelogPlatform::macos, ChangelogPlatform::windows, ChangelogPlatform::linux}) {
        return QStringLiteral("Desktop");
    }
    QStringList labels;
    for (ChangelogPlatform platform : platforms) {
        labels.append(changelogPlatformLabel(platform));
    }
    if (labels.size() == 1) {
        return labels.front();
    }
    // Taken off before joining, so two platforms read "Android and iOS" without a comma.
    const QString last = labels.takeLast();
    return labels.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

QList<std::pair<QString, QList<ChangelogEntry>>> groupByPlatformLabel(const QList<ChangelogEntry>& entries)
{
    struct Group {
        int key = 0;
        int firstSeen = 0;
        QString label;
        QList<ChangelogEntry> entries;
    };
    QList<Group> groups;
    for (const ChangelogEntry& entry : entries) {
        const std::optional<QString> label = platformLabel(entry);
        if (!label) {
            continue;
        }
        // Different platform sets give different labels, so a group holds a single set and the key
        // from its first entry fits all of its entries.
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.label == *label; });
        if (it == groups.end()) {
            const QList<ChangelogPlatform> platforms = sortedPlatforms(entry.platforms);
            // The lowest platform index leads and the set size comes second: Android alone gives
            // 1, iOS alone 11 and Desktop 10 * 2 + 3 = 23. At most five platforms exist, so the
            // size cannot spill into the tens.
            groups.append({10 * int(platforms.front()) + int(platforms.size()), int(groups.size()), *label, {}});
            // Appending may reallocate the list, so the iterator is taken again.
            it = groups.end() - 1;
        }
        it->entries.append(entry);
    }
    // Different sets can share a key: Android with iOS and Android with macOS both give 2. The
    // stable sort then keeps them in order of first appearance.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.key < b.key; });
    QList<std::pair<QString, QList<ChangelogEntry>>> result;
    for (const Group& group : groups) {
        result.append({group.label, group.entries});
    }
    return result;
}

const QList<ChangelogVersion>& changelogReleases()
{
    // A local static is initialised once, even when threads make the first call together.
    static const QList<ChangelogVersion> releases = [] {
        const auto text = [](const char* raw) { return QString::fromUtf8(raw); };
        const auto optional = [&](const char* raw) {
            // Null must become none here, since fromUtf8() would turn it into a null string and
            // the field would look present.
            return raw ? std::optional<QString>(text(raw)) : std::nullopt;
        };
        QList<ChangelogVersion> list;
        list.reserve(kChangelogRawReleaseCount);
        for (int r = 0; r < kChangelogRawReleaseCount; ++r) {
            const ChangelogRawRelease& raw = kChangelogRawReleases[r];
            ChangelogVersion release;
            release.version = text(raw.version);
            release.date = optional(raw.date);
            release.title = optional(raw.title);
            release.coverAsset = optional(raw.coverAsset);
            release.summary = optional(raw.summary);
            release.entries.reserve(raw.entryCount);
            for (int e = 0; e < raw.entryCount; ++e) {
                ChangelogEntry entry{text(raw.entries[e].text), raw.entries[e].type, {}};
                // Bit p stands for enum index p: a mask of 20 (4 + 16) gives macOS and Linux, and
                // 0 leaves the set empty. The loop ends at linux, so an enumerator placed after it
                // would not be read.
                for (int p = 0; p <= int(ChangelogPlatform::linux); ++p) {
                    if (raw.entries[e].platforms & (1u << p)) {
                        entry.platforms.insert(ChangelogPlatform(p));
                    }
                }
                release.entries.append(std::move(entry));
            }
            for (int h = 0; h < raw.highlightCount; ++h) {
                release.highlights.append(
                    {raw.highlights[h].icon, text(raw.highlights[h].title), text(raw.highlights[h].description)});
            }
            for (int t = 0; t < raw.thanksCount; ++t) {
                release.thanks.append(text(raw.thanks[t]));
            }
            list.append(std::move(release));
        }
        return list;
    }();
    return releases;
}

} // namespace tarlo
