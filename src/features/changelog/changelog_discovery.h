#pragma once

#include "features/changelog/changelog_release.h"

#include <QString>

#include <optional>

namespace tarlo {

// The notes to point out after an update: the running release and, when
// there is one, the feature release to present instead.
struct ChangelogDiscovery {
    ChangelogVersion release;
    std::optional<ChangelogVersion> featureRelease;
    bool operator==(const ChangelogDiscovery&) const = default;
};

// The build's platform.
constexpr ChangelogPlatform kChangelogPlatform = ChangelogPlatform::linux;

// None when the running version was acknowledged, is not in the list or does
// not read; else the newest feature release after the seen version and not
// after the running one.
std::optional<ChangelogDiscovery> changelogDiscoveryFor(const QString& runningVersion,
                                                        const std::optional<QString>& seenVersion,
                                                        const QList<ChangelogVersion>& releases);

// "changelog_seen_version.txt" in the directory.
QString changelogSeenVersionPath(const QString& supportDirectory);
// The trimmed content, or none when the file is missing or unreadable.
std::optional<QString> readSeenChangelogVersion(const QString& supportDirectory);
// Replaces the content in one step; on a failure the old file stays whole
// and a warning is logged.
void writeSeenChangelogVersion(const QString& supportDirectory, const QString& version);

} // namespace tarlo
