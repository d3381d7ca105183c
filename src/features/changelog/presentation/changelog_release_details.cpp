/*
 * Splits one release's entries once, at construction, into those that apply to the given platform
 * and those that don't, and notes which kinds occur among the first. The tabs, sections and
 * other-platforms block are then computed afresh on each read from these fixed lists plus three
 * pieces of view state: the current tab and two show-all flags. The selecting and toggling methods
 * change that state and emit one shared signal, on which views read the sections and the
 * other-platforms block again.
 */
#include "features/changelog/presentation/changelog_release_details.h"

#include "features/changelog/presentation/changelog_release_view.h"

#include <QMetaEnum>

namespace tarlo {

namespace {

// Fix sections longer than this fold while every kind is shown.
constexpr int kFoldedFixes = 5;

// Gives the enumerator's own name for use in keys. A value the meta-enum doesn't list has no key
// and yields an empty string.
QString memberName(ChangelogEntryType type)
{
    return QString::fromLatin1(QMetaEnum::fromType<ChangelogEntryType>().valueToKey(int(type)));
}

} // namespace

ChangelogReleaseDetailsModel::ChangelogReleaseDetailsModel(ChangelogVersion release, ChangelogPlatform platform,
                                                           QObject* parent)
    : QObject(parent)
    , release_(std::move(release))
    , platform_(platform)
{
    // Reads the member release_, because the constructor parameter has been moved from by now.
    // Both lists keep the release's entry order.
    for (const ChangelogEntry& entry : release_.entries) {
        if (appliesTo(entry, platform_)) {
            own_.append(entry);
        } else {
            other_.append(entry);
        }
    }
    // This order decides both tab positions and section order. Kinds without an own entry are left
    // out, so no tab or section is empty.
    for (ChangelogEntryType type :
         {ChangelogEntryType::newFeature, ChangelogEntryType::improvement, ChangelogEntryType::fix}) {
        if (!ownEntriesOf(type).isEmpty()) {
            types_.append(type);
        }
    }
}

QList<ChangelogEntry> ChangelogReleaseDetailsModel::ownEntriesOf(ChangelogEntryType type) const
{
    QList<ChangelogEntry> entries;
    for (const ChangelogEntry& entry : own_) {
        if (entry.type == type) {
            entries.append(entry);
        }
    }
    return entries;
}

QList<ChangelogTab> ChangelogReleaseDetailsModel::tabs() const
{
    // With fewer than two kinds, "All" would show the same as the single kind, so there is no tab
    // bar.
    if (types_.size() < 2) {
        return {};
    }
    QList<ChangelogTab> tabs{{QStringLiteral("All"), int(own_.size())}};
    for (ChangelogEntryType type : types_) {
        tabs.append({changelogEntryTypeLabel(type), int(ownEntriesOf(type).size())});
    }
    return tabs;
}

std::optional<ChangelogEntryType> ChangelogReleaseDetailsModel::selectedType() const
{
    if (types_.size() < 2 || currentTab_ == 0) {
        return std::nullopt;
    }
    // Tab 0 is "All", so kinds are shifted by one: with types_ {newFeature, fix}, tab 2 gives
    // types_[1], fix. selectTab keeps currentTab_ within this range.
    return types_[currentTab_ - 1];
}

QList<ChangelogSection> ChangelogReleaseDetailsModel::sections() const
{
    const std::optional<ChangelogEntryType> selected = selectedType();
    QList<ChangelogEntryType> shown = selected ? QList<ChangelogEntryType>{*selected} : types_;
    QList<ChangelogSection> sections;
    for (ChangelogEntryType type : shown) {
        const QList<ChangelogEntry> entries = ownEntriesOf(type);
        const bool foldable = type == ChangelogEntryType::fix && entries.size() > kFoldedFixes;
        // Selecting the fix tab shows the full list whatever the flag says; folding applies just
        // under "All" or without tabs.
        const bool folded = foldable && !selected && !showAllFixes_;
        QList<ChangelogSectionEntry> rows;
        for (qsizetype i = 0; i < (folded ? kFoldedFixes : entries.size()); ++i) {
            const ChangelogEntry& entry = entries[i];
            // Only a change limited to other platforms as well says where it applies.
            const bool ownOnly = entry.platforms.isEmpty()
                                 || (entry.platforms.size() == 1 && entry.platforms.contains(platform_));
            rows.append({entry.text, ownOnly ? QString() : platformLabel(entry).value_or(QString())});
        }
        // Zero or negative for five fixes or fewer, but read just when folded, where it is at
        // least 1. Eight fixes give five rows and "Show 3 more fixes".
        const int hidden = int(entries.size()) - kFoldedFixes;
        // The key is built from version and enumerator name, not from the heading, so it stays the
        // same when the heading goes blank for a lone section.
        sections.append(ChangelogSection{
            .type = type,
            .key = QStringLiteral("changelogSection-%1-%2").arg(release_.version, memberName(type)),
            .heading = shown.size() > 1 ? changelogEntryTypeLabel(type) : QString(),
            .entries = rows,
            .toggleVisible = foldable && (folded || showAllFixes_),
            .toggleText = folded ? (hidden == 1 ? QStringLiteral("Show 1 more fix")
                                                : QStringLiteral("Show %1 more fixes").arg(hidden))
                                 : QStringLiteral("Show Fewer Fixes"),
        });
    }
    return sections;
}

ChangelogOtherPlatforms ChangelogReleaseDetailsModel::otherPlatforms() const
{
    const std::optional<ChangelogEntryType> selected = selectedType();
    QList<ChangelogEntry> entries;
    for (const ChangelogEntry& entry : other_) {
        if (!selected || entry.type == *selected) {
            entries.append(entry);
        }
    }
    // Tests the unfiltered own_ list. When it is empty there are no kinds either, so
    // selectedType() is none and every other-platform entry is kept.
    const bool standalone = own_.isEmpty();
    QList<ChangelogPlatformGroup> groups;
    for (const auto& [label, group] : groupByPlatformLabel(entries)) {
        QStringList texts;
        for (const ChangelogEntry& entry : group) {
            texts.append(entry.text);
        }
        groups.append({label, texts});
    }
    // Counts entries, not groups. The groups are filled even while collapsed; groupsVisible tells
    // the view whether to show them.
    const int count = int(entries.size());
    return {
        .visible = count > 0,
        .standalone = standalone,
        .toggleVisible = count > 0 && !standalone,
        .toggleText = showOtherPlatforms_ ? QStringLiteral("Hide changes for other platforms")
                      : count == 1        ? QStringLiteral("1 change for other platforms")
                                          : QStringLiteral("%1 changes for other platforms").arg(count),
        .expanded = showOtherPlatforms_,
        .groupsVisible = count > 0 && (standalone || showOtherPlatforms_),
        .groups = groups,
    };
}

void ChangelogReleaseDetailsModel::selectTab(int index)
{
    // The upper bound is types_.size() inclusive, since "All" takes index 0. Anything out of
    // range, or a repeat of the current tab, is ignored without a signal.
    if (index == currentTab_ || index < 0 || index > types_.size() || types_.size() < 2) {
        return;
    }
    currentTab_ = index;
    emit changed();
}

void ChangelogReleaseDetailsModel::toggleFixes()
{
    showAllFixes_ = !showAllFixes_;
    emit changed();
}

void ChangelogReleaseDetailsModel::toggleOtherPlatforms()
{
    showOtherPlatforms_ = !showOtherPlatforms_;
    emit changed();
}

} // namespace tarlo
