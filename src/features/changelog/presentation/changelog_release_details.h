#pragma once

#include "features/changelog/changelog_release.h"

#include <QList>
#include <QObject>

namespace tarlo {

// A tab of the kinds: "All" or one kind, with its count of changes.
struct ChangelogTab {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(int count MEMBER count CONSTANT FINAL)

public:
    QString label;
    int count = 0;
    bool operator==(const ChangelogTab&) const = default;
};

// One change of a section; the note says where it applies when that is
// more than the listener's platform.
struct ChangelogSectionEntry {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text CONSTANT FINAL)
    Q_PROPERTY(QString note MEMBER note CONSTANT FINAL)

public:
    QString text;
    QString note;
    bool operator==(const ChangelogSectionEntry&) const = default;
};

// The listener's own changes of one kind. The heading is empty when the
// section stands alone; the toggle folds or unfolds a long fix list.
struct ChangelogSection {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString heading MEMBER heading CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::ChangelogSectionEntry> entries MEMBER entries CONSTANT FINAL)
    Q_PROPERTY(bool toggleVisible MEMBER toggleVisible CONSTANT FINAL)
    Q_PROPERTY(QString toggleText MEMBER toggleText CONSTANT FINAL)

public:
    ChangelogEntryType type = ChangelogEntryType::fix;
    QString key;
    QString heading;
    QList<ChangelogSectionEntry> entries;
    bool toggleVisible = false;
    QString toggleText;
    bool operator==(const ChangelogSection&) const = default;
};

// The other platforms' changes of one label, as texts.
struct ChangelogPlatformGroup {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QStringList entries MEMBER entries CONSTANT FINAL)

public:
    QString label;
    QStringList entries;
    bool operator==(const ChangelogPlatformGroup&) const = default;
};

// Other platforms' changes of the selected kind: shown behind a toggle
// below the listener's own, or alone when the release has none of those.
struct ChangelogOtherPlatforms {
    Q_GADGET
    Q_PROPERTY(bool visible MEMBER visible CONSTANT FINAL)
    Q_PROPERTY(bool standalone MEMBER standalone CONSTANT FINAL)
    Q_PROPERTY(bool toggleVisible MEMBER toggleVisible CONSTANT FINAL)
    Q_PROPERTY(QString toggleText MEMBER toggleText CONSTANT FINAL)
    Q_PROPERTY(bool expanded MEMBER expanded CONSTANT FINAL)
    Q_PROPERTY(bool groupsVisible MEMBER groupsVisible CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::ChangelogPlatformGroup> groups MEMBER groups CONSTANT FINAL)

public:
    bool visible = false;
    bool standalone = false;
    bool toggleVisible = false;
    QString toggleText;
    bool expanded = false;
    bool groupsVisible = false;
    QList<ChangelogPlatformGroup> groups;
    bool operator==(const ChangelogOtherPlatforms&) const = default;
};

// The changes of one release below its header: the listener's own changes
// sorted into New, Improved and Fixed, tabs to narrow them to one kind, long
// fix lists folded to five, other platforms' changes behind a toggle, and
// the thanks. Made afresh for each release shown, so its tab and both
// flags start over.
class ChangelogReleaseDetailsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    // Empty when fewer than two kinds are present.
    Q_PROPERTY(QList<tarlo::ChangelogTab> tabs READ tabs CONSTANT)
    Q_PROPERTY(int currentTab READ currentTab NOTIFY changed)
    Q_PROPERTY(QList<tarlo::ChangelogSection> sections READ sections NOTIFY changed)
    Q_PROPERTY(tarlo::ChangelogOtherPlatforms otherPlatforms READ otherPlatforms NOTIFY changed)
    Q_PROPERTY(QStringList thanks READ thanks CONSTANT)

public:
    ChangelogReleaseDetailsModel(ChangelogVersion release, ChangelogPlatform platform, QObject* parent = nullptr);

    QString version() const { return release_.version; }
    QList<ChangelogTab> tabs() const;
    int currentTab() const { return currentTab_; }
    QList<ChangelogSection> sections() const;
    ChangelogOtherPlatforms otherPlatforms() const;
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
