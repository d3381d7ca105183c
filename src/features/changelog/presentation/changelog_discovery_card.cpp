/*
 * Holds what the update card shows and handles its two actions. setDiscovery() supplies the
 * decision, the getters work out their values from it on each call, and changed() tells bindings
 * to read them again. Title, body and cover first ask visible(), which is true only with a
 * discovery present, so they can use it without a check of their own. open() goes through
 * dismiss() before it asks for navigation.
 */
#include "features/changelog/presentation/changelog_discovery_card.h"

#include "features/changelog/presentation/changelog_release_view.h"

#include <QUrlQuery>

namespace tarlo {

QString changelogLocation(const QString& version)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("version"), version);
    return QStringLiteral("/settings/about/changelog?") + query.toString(QUrl::FullyEncoded);
}

ChangelogDiscoveryCardModel::ChangelogDiscoveryCardModel(std::function<void(const QString&)> writeSeen,
                                                         QObject* parent)
    : QObject(parent)
    , writeSeen_(std::move(writeSeen))
{
}

void ChangelogDiscoveryCardModel::setDiscovery(std::optional<ChangelogDiscovery> discovery)
{
    discovery_ = std::move(discovery);
    emit changed();
}

bool ChangelogDiscoveryCardModel::visible() const
{
    if (dismissed_ || !discovery_) {
        return false;
    }
    const std::optional<ChangelogVersion>& feature = discovery_->featureRelease;
    // Highlights are enough to show the card; without them the release needs at least one change
    // for this platform, or the body would count zero.
    if (!feature || feature->highlights.isEmpty()) {
        return countFor(feature ? *feature : discovery_->release, kChangelogPlatform) > 0;
    }
    return true;
}

QString ChangelogDiscoveryCardModel::title() const
{
    if (!visible()) {
        return {};
    }
    const std::optional<ChangelogVersion>& feature = discovery_->featureRelease;
    if (!feature) {
        return QStringLiteral("Updated to ") + displayName(discovery_->release);
    }
    QString text = QStringLiteral("Meet Tarlo ") + displayVersion(*feature);
    if (feature->title) {
        text += QStringLiteral(" \u201C") + *feature->title + QStringLiteral("\u201D");
    }
    return text;
}

QString ChangelogDiscoveryCardModel::body() const
{
    if (!visible()) {
        return {};
    }
    const std::optional<ChangelogVersion>& feature = discovery_->featureRelease;
    if (!feature || feature->highlights.isEmpty()) {
        return changelogChangeCount(countFor(feature ? *feature : discovery_->release, kChangelogPlatform));
    }
    QStringList titles;
    // Names up to three titles and counts the rest: five highlights end in "and 2 more".
    for (int i = 0; i < std::min<qsizetype>(3, feature->highlights.size()); ++i) {
        titles.append(feature->highlights[i].title);
    }
    QString text = titles.join(QStringLiteral(", "));
    if (feature->highlights.size() > 3) {
        text += QStringLiteral(" and %1 more").arg(feature->highlights.size() - 3);
    }
    return text;
}

QString ChangelogDiscoveryCardModel::coverAsset() const
{
    return visible() && discovery_->featureRelease ? discovery_->featureRelease->coverAsset.value_or(QString())
                                                   : QString();
}

QString ChangelogDiscoveryCardModel::accessibleLabel() const
{
    // Does not ask visible(), so the label outlives a dismissal, and it names the running release
    // even when the card presents a feature release.
    return discovery_ ? QStringLiteral("What\u2019s new in version ") + discovery_->release.version : QString();
}

ChangelogReleaseCard ChangelogDiscoveryCardModel::coverCard() const
{
    return visible() && discovery_->featureRelease ? changelogReleaseCard(*discovery_->featureRelease, kChangelogPlatform)
                                                   : ChangelogReleaseCard();
}

void ChangelogDiscoveryCardModel::dismiss()
{
    if (dismissed_ || !discovery_) {
        return;
    }
    // Set before the signal, so slots that read the properties find the card hidden. Nothing
    // resets it, so a later setDiscovery() does not bring the card back.
    dismissed_ = true;
    emit changed();
    if (writeSeen_) {
        // Records the running release, not the feature release shown, because
        // changelogDiscoveryFor() compares the seen version with the running one.
        writeSeen_(discovery_->release.version);
    }
}

void ChangelogDiscoveryCardModel::open()
{
    if (dismissed_ || !discovery_) {
        return;
    }
    // Copied because dismiss() runs slots and the callback, which could replace discovery_ before
    // the location is built.
    const ChangelogDiscovery discovery = *discovery_;
    dismiss();
    emit openRequested(changelogLocation(discovery.featureRelease ? discovery.featureRelease->version
                                                                  : discovery.release.version));
}

} // namespace tarlo
