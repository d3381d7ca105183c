#pragma once

#include "features/changelog/changelog_release.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace tarlo {

// The changes of one release below its header: the listener's own changes
// sorted into New, Improved and Fixed, tabs to narrow them to one kind, long
// fix lists folded to five, other platforms' changes behind a toggle, and
// the thanks. Made afresh for each release shown, so its tab and both
// flags start over.
class ChangelogReleaseDetailsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    // {label, count} per tab; empty when fewer than two kinds are present.
    Q_PROPERTY(QVariantList tabs READ tabs CONSTANT)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
    // {key, typeName, heading, entries: [{text, note}], toggleVisible, toggleText}.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    // {visible, standalone, toggleVisible, toggleText, expanded, groupsVisible,
    //  groups: [{label, entries: [text]}]}.
    Q_PROPERTY(QVariantMap otherPlatforms READ otherPlatforms NOTIFY changed)
    Q_PROPERTY(QStringList thanks READ thanks CONSTANT)

public:
    ChangelogReleaseDetailsModel(ChangelogVersion release, ChangelogPlatform platform, QObject* parent = nullptr);

    QString version() const { return release_.version; }
    QVariantList tabs() const;
    int currentTab() const { return currentTab_; }
    QVariantList sections() const;
    QVariantMap otherPlatforms() const;
    QStringList thanks() const { return release_.thanks; }

    bool showAllFixes() const { return showAllFixes_; }
    bool showOtherPlatforms() const { return showOtherPlatforms_; }

    Q_INVOKABLE void selectTab(int index);
    Q_INVOKABLE void toggleFixes();
    Q_INVOKABLE void toggleOtherPlatforms();

signals:
    void changed();

private:
    // None while "All" (or no tab bar) is selected.
    std::optional<ChangelogEntryType> selectedType() const;
    QList<ChangelogEntry> ownEntriesOf(ChangelogEntryType type) const;

    ChangelogVersion release_;
    ChangelogPlatform platform_;
    QList<ChangelogEntry> own_;
    QList<ChangelogEntry> other_;
    // In the fixed order New, Improved, Fixed.
    QList<ChangelogEntryType> types_;
    int currentTab_ = 0;
    bool showAllFixes_ = false;
    bool showOtherPlatforms_ = false;
};

} // namespace tarlo
