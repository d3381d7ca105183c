/*
 * Decides which release notes to point out after an update and keeps the acknowledged version in a
 * small text file. The decision works on its arguments alone and touches no disk. Reading and
 * writing take an empty directory as no storage: nothing counts as seen and nothing is saved.
 */
#include "features/changelog/changelog_discovery.h"

#include "common/app_logger.h"
#include "common/file_system_exception.h"
#include "common/saved_file.h"
#include "utils/semver.h"

#include <QFile>

namespace tarlo {

std::optional<ChangelogDiscovery> changelogDiscoveryFor(const QString& runningVersion,
                                                        const std::optional<QString>& seenVersion,
                                                        const QList<ChangelogVersion>& releases)
{
    // Compared as text, so a seen version that differs at all, even a newer one, goes on to the
    // search.
    if (seenVersion && *seenVersion == runningVersion) {
        return std::nullopt;
    }
    const auto running = std::find_if(releases.begin(), releases.end(),
                                      [&](const ChangelogVersion& r) { return r.version == runningVersion; });
    if (running == releases.end()) {
        return std::nullopt;
    }
    const std::optional<SemanticVersion> v = parseSemver(runningVersion);
    if (!v) {
        return std::nullopt;
    }
    // With no seen version, or one that does not parse, there is no lower bound and older feature
    // releases qualify too.
    const std::optional<SemanticVersion> s = seenVersion ? parseSemver(*seenVersion) : std::nullopt;
    ChangelogDiscovery discovery{*running, std::nullopt};
    std::optional<SemanticVersion> chosen;
    for (const ChangelogVersion& candidate : releases) {
        if (!isFeatureRelease(candidate)) {
            continue;
        }
        const std::optional<SemanticVersion> c = parseSemver(candidate.version);
        // With 1.6.2 running and 1.4.0 seen, 1.7.0 is too new and 1.4.0 not new enough; of 1.5.0
        // and 1.6.0 the higher wins, whatever the list order.
        if (!c || compareSemver(*c, *v) > 0 || (s && compareSemver(*c, *s) <= 0)
            || (chosen && compareSemver(*c, *chosen) <= 0)) {
            continue;
        }
        chosen = c;
        discovery.featureRelease = candidate;
    }
    return discovery;
}

QString changelogSeenVersionPath(const QString& supportDirectory)
{
    return supportDirectory + QStringLiteral("/changelog_seen_version.txt");
}

std::optional<QString> readSeenChangelogVersion(const QString& supportDirectory)
{
    if (supportDirectory.isEmpty()) {
        return std::nullopt;
    }
    QFile file(changelogSeenVersionPath(supportDirectory));
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // An empty file gives an empty string, not none.
    return QString::fromUtf8(file.readAll()).trimmed();
}

void writeSeenChangelogVersion(const QString& supportDirectory, const QString& version)
{
    if (supportDirectory.isEmpty()) {
        return;
    }
    // Written beside and renamed over: a full disk keeps the old version
    // instead of leaving an empty file that asks again.
    try {
        saveFileReplacing(changelogSeenVersionPath(supportDirectory), version.toUtf8());
    } catch (const FileSystemException& error) {
        AppLogger::warning(QStringLiteral("Seen changelog version not saved: %1").arg(error.message()));
    }
}

} // namespace tarlo
