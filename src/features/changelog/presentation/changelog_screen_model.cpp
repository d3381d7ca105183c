/*
 * Keeps track of which release the changelog page shows in full and feeds the two lists beside it.
 * ChangelogScreenModel resolves a version string to an index into its releases and passes that
 * index to both list models, which hold the same releases in the same order, so an index means the
 * same release in all three. Its own properties are computed from the focused index on read. An
 * index of -1 stands for no focus. The catalogue helpers at the end work apart from this state, on
 * the built-in release list.
 */
#include "features/changelog/presentation/changelog_screen_model.h"

#include "features/changelog/changelog_discovery.h"
#include "features/changelog/presentation/changelog_release_details.h"
#include "features/changelog/presentation/changelog_release_view.h"

#include <QUrl>
#include <QUrlQuery>

namespace tarlo {

// Cards are built once and share their index with releases_. No release is focused yet, so both
// modes start with every release in rows_.
ChangelogReleaseListModel::ChangelogReleaseListModel(const QList<ChangelogVersion>& releases, Mode mode,
                                                     ChangelogPlatform platform, QObject* parent)
    : QAbstractListModel(parent)
    , releases_(releases)
    , mode_(mode)
{
    cards_.reserve(releases_.size());
    for (const ChangelogVersion& release : releases_) {
        cards_.append(changelogReleaseCard(release, platform));
    }
    rows_ = shownRows();
}

// The indices come out in ascending order, which setFocused relies on for its binary search.
QList<int> ChangelogReleaseListModel::shownRows() const
{
    QList<int> rows;
    for (int i = 0; i < releases_.size(); ++i) {
        if (mode_ == Mode::everyRelease || i != focused_) {
            rows.append(i);
        }
    }
    return rows;
}

int ChangelogReleaseListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ChangelogReleaseListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    // Rows and releases differ once a focused release is left out, so the row is mapped to a
    // release index before any lookup.
    const int release = rows_[index.row()];
    switch (role) {
    case VersionRole:
        return releases_[release].version;
    case CardRole:
        return QVariant::fromValue(cards_[release]);
    case SelectedRole:
        return mode_ == Mode::everyRelease && release == focused_;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChangelogReleaseListModel::roleNames() const
{
    return {{VersionRole, "version"}, {CardRole, "card"}, {SelectedRole, "selected"}};
}

QStringList ChangelogReleaseListModel::versions() const
{
    QStringList versions;
    for (int release : rows_) {
        versions.append(releases_[release].version);
    }
    return versions;
}

void ChangelogReleaseListModel::setFocused(int releaseIndex)
{
    if (releaseIndex == focused_) {
        return;
    }
    const int previous = focused_;
    focused_ = releaseIndex;
    if (mode_ == Mode::everyRelease) {
        // No row moves in this mode; the old and the new row just refresh their selected role. The
        // first focus has no previous release, and -1 is skipped.
        for (int release : {previous, releaseIndex}) {
            if (release >= 0) {
                const QModelIndex at = index(int(rows_.indexOf(release)));
                emit dataChanged(at, at, {SelectedRole});
            }
        }
        return;
    }
    // The previously focused release comes back at its place; the new one leaves.
    if (previous >= 0) {
        // Finds the place that keeps rows_ ascending. With three releases and focus going from 0
        // to 2, rows_ {1, 2} becomes {0, 1, 2}, then loses 2 and ends as {0, 1}.
        const int at = int(std::lower_bound(rows_.begin(), rows_.end(), previous) - rows_.begin());
        // Each change to rows_ has to sit between its begin and end call, or attached views lose
        // track of the rows.
        beginInsertRows({}, at, at);
        rows_.insert(at, previous);
        endInsertRows();
    }
    if (releaseIndex >= 0) {
        const int at = int(rows_.indexOf(releaseIndex));
        beginRemoveRows({}, at, at);
        rows_.removeAt(at);
        endRemoveRows();
    }
    emit countChanged();
}

// releases_ is declared before the two list models, so it is already filled when they copy it.
// Both models are children of this object and are deleted with it.
ChangelogScreenModel::ChangelogScreenModel(QList<ChangelogVersion> releases, const QString& focusVersion,
                                           ChangelogPlatform platform, QObject* parent)
    : QObject(parent)
    , releases_(std::move(releases))
    , platform_(platform)
    , rail_(new ChangelogReleaseListModel(releases_, ChangelogReleaseListModel::Mode::everyRelease, platform, this))
    , others_(new ChangelogReleaseListModel(releases_, ChangelogReleaseListModel::Mode::allButFocused, platform, this))
{
    setFocusVersion(focusVersion);
}

int ChangelogScreenModel::indexOf(const QString& version) const
{
    for (int i = 0; i < releases_.size(); ++i) {
        if (releases_[i].version == version) {
            return i;
        }
    }
    return -1;
}

void ChangelogScreenModel::setFocusVersion(const QString& version)
{
    // A version not in the list (or none) shows the newest release.
    const int index = indexOf(version);
    setFocusedIndex(index >= 0 ? index : (releases_.isEmpty() ? -1 : 0));
}

// Unlike setFocusVersion, an unknown version leaves the focus where it is and emits nothing.
void ChangelogScreenModel::focus(const QString& version)
{
    const int index = indexOf(version);
    if (index >= 0) {
        setFocusedIndex(index);
    }
}

// focusChanged comes last, so its handlers find both lists and focused_ in agreement. The lists
// emit their own signals earlier, while focused_ still holds the previous index.
void ChangelogScreenModel::setFocusedIndex(int index)
{
    rail_->setFocused(index);
    others_->setFocused(index);
    focused_ = index;
    // Emitted for a repeated focus too: the pane still jumps to the top.
    emit focusChanged();
}

QString ChangelogScreenModel::focusedVersion() const
{
    return focused_ >= 0 ? releases_[focused_].version : QString();
}

ChangelogReleaseCard ChangelogScreenModel::focused() const
{
    return focused_ >= 0 ? changelogReleaseCard(releases_[focused_], platform_) : ChangelogReleaseCard();
}

QString ChangelogScreenModel::sectionHeader() const
{
    return focused_ == 0 ? QStringLiteral("Earlier Releases") : QStringLiteral("Releases");
}

ChangelogParentRow ChangelogScreenModel::parentRow() const
{
    if (focused_ < 0) {
        return {};
    }
    // Searches the same list the page shows, so the version returned can be passed to focus().
    const std::optional<ChangelogVersion> parent = parentFeatureRelease(releases_[focused_], releases_);
    if (!parent) {
        return {};
    }
    return {.visible = true,
            .version = parent->version,
            .title = changelogParentRowTitle(*parent),
            .card = changelogReleaseCard(*parent, platform_)};
}

bool ChangelogScreenModel::useWideLayout(bool desktop, qreal width) const
{
    return desktop && width >= 840;
}

ChangelogReleaseDetailsModel* ChangelogScreenModel::createDetails(QObject* owner) const
{
    // Without a focused release there is nothing to build, so callers must expect null. Otherwise
    // each call makes a new object with its own copy of the release, which a later focus change
    // doesn't update.
    if (focused_ < 0) {
        return nullptr;
    }
    return new ChangelogReleaseDetailsModel(releases_[focused_], platform_, owner);
}

ChangelogReleaseCard ChangelogCatalog::card(const QString& version) const
{
    for (const ChangelogVersion& release : changelogReleases()) {
        if (release.version == version) {
            return changelogReleaseCard(release, kChangelogPlatform);
        }
    }
    return {};
}

int ChangelogCatalog::coverRadius(const QString& coverArtShape, qreal size) const
{
    return changelogCoverRadius(coverArtShape, size);
}

qreal ChangelogCatalog::highlightRowWidth(qreal available, int columns) const
{
    // Takes the gaps off before dividing: 648 wide with 3 columns gives (648 - 48) / 3 = 200. One
    // column or fewer gets the full width, which also keeps zero out of the division.
    return columns <= 1 ? available : (available - (columns - 1) * 24.0) / columns;
}

QString changelogFocusVersionOf(const QString& location)
{
    // The query stays encoded until it has been split into items, then the value is decoded. An
    // encoded "&" inside the version therefore doesn't cut it short.
    const QUrlQuery query(QUrl(location).query(QUrl::FullyEncoded));
    return query.queryItemValue(QStringLiteral("version"), QUrl::FullyDecoded);
}

} // namespace tarlo
