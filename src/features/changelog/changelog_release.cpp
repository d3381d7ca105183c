#include "features/changelog/changelog_release.h"

#include "common/app_logger.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QRegularExpression>

#include <algorithm>

namespace tarlo {

namespace {

template <typename E>
QString debugTextOf(E value)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    return QString::fromLatin1(meta.enumName()) + QLatin1Char('.')
           + QString::fromLatin1(meta.valueToKey(static_cast<int>(value)));
}

template <typename E>
std::optional<E> memberNamed(const QString& name)
{
    bool ok = false;
    const int value = QMetaEnum::fromType<E>().keyToValue(name.toLatin1().constData(), &ok);
    return ok ? std::optional<E>(static_cast<E>(value)) : std::nullopt;
}

QList<ChangelogPlatform> sortedPlatforms(const QSet<ChangelogPlatform>& set)
{
    QList<ChangelogPlatform> list(set.begin(), set.end());
    std::sort(list.begin(), list.end());
    return list;
}

std::optional<QString> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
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
    const QStringList parts = release.version.split(QLatin1Char('.'));
    if (parts.size() != 3) {
        return std::nullopt;
    }
    std::array<qint64, 3> numbers{};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        numbers[i] = parts[i].toLongLong(&ok);
        if (!ok || !digits.match(parts[i]).hasMatch()) {
            return std::nullopt;
        }
    }
    return numbers;
}

bool isFeatureRelease(const ChangelogVersion& release)
{
    const auto parts = versionParts(release);
    return parts && (*parts)[2] == 0;
}

QString displayVersion(const ChangelogVersion& release)
{
    if (isFeatureRelease(release)) {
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
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.label == *label; });
        if (it == groups.end()) {
            const QList<ChangelogPlatform> platforms = sortedPlatforms(entry.platforms);
            groups.append({10 * int(platforms.front()) + int(platforms.size()), int(groups.size()), *label, {}});
            it = groups.end() - 1;
        }
        it->entries.append(entry);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.key < b.key; });
    QList<std::pair<QString, QList<ChangelogEntry>>> result;
    for (const Group& group : groups) {
        result.append({group.label, group.entries});
    }
    return result;
}

QList<ChangelogVersion> parseChangelogReleases(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        return {};
    }
    QList<ChangelogVersion> releases;
    for (const QJsonValue& value : document.array()) {
        const QJsonObject object = value.toObject();
        ChangelogVersion release;
        release.version = object.value(QLatin1String("version")).toString();
        release.date = optionalText(object, "date");
        release.title = optionalText(object, "title");
        release.coverAsset = optionalText(object, "coverAsset");
        release.summary = optionalText(object, "summary");
        for (const QJsonValue& item : object.value(QLatin1String("entries")).toArray()) {
            const QJsonObject e = item.toObject();
            ChangelogEntry entry;
            entry.text = e.value(QLatin1String("text")).toString();
            const auto type = memberNamed<ChangelogEntryType>(e.value(QLatin1String("type")).toString());
            if (!type) {
                return {};
            }
            entry.type = *type;
            for (const QJsonValue& p : e.value(QLatin1String("platforms")).toArray()) {
                const auto platform = memberNamed<ChangelogPlatform>(p.toString());
                if (!platform) {
                    return {};
                }
                entry.platforms.insert(*platform);
            }
            release.entries.append(entry);
        }
        for (const QJsonValue& item : object.value(QLatin1String("highlights")).toArray()) {
            const QJsonObject h = item.toObject();
            const auto icon = memberNamed<ChangelogHighlightIcon>(h.value(QLatin1String("icon")).toString());
            if (!icon) {
                return {};
            }
            release.highlights.append(
                {*icon, h.value(QLatin1String("title")).toString(), h.value(QLatin1String("description")).toString()});
        }
        for (const QJsonValue& item : object.value(QLatin1String("thanks")).toArray()) {
            release.thanks.append(item.toString());
        }
        releases.append(release);
    }
    return releases;
}

const QList<ChangelogVersion>& changelogReleases()
{
    static const QList<ChangelogVersion> releases = [] {
        QFile file(QStringLiteral(":/tarlo/changelog/releases.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            AppLogger::warning(QStringLiteral("The release notes are missing from this build."));
            return QList<ChangelogVersion>{};
        }
        return parseChangelogReleases(file.readAll());
    }();
    return releases;
}

} // namespace tarlo
