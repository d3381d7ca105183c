#pragma once

#include "features/changelog/changelog_release.h"
#include "features/changelog/presentation/changelog_release_view.h"

#include <QAbstractListModel>
#include <QLocale>
#include <QObject>
#include <QVariantMap>

namespace tarlo {

class ChangelogReleaseDetailsModel;

// The row that leads from a patch release to its feature release; not
// visible for a feature release or without one in the list.
struct ChangelogParentRow {
    Q_GADGET
    Q_PROPERTY(bool visible MEMBER visible CONSTANT FINAL)
    Q_PROPERTY(QString version MEMBER version CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(tarlo::ChangelogReleaseCard card MEMBER card CONSTANT FINAL)

public:
    bool visible = false;
    QString version;
    QString title;
    ChangelogReleaseCard card;
    bool operator==(const ChangelogParentRow&) const = default;
};

// The releases of the changelog as rows: the whole list (the wide layout's
// rail, the focused one selected) or every release but the focused one (the
// narrow list). A new focus moves one row or flips two selections; the
// list is never reset.
class ChangelogReleaseListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { VersionRole = Qt::UserRole + 1, CardRole, SelectedRole };
    enum class Mode { everyRelease, allButFocused };

    ChangelogReleaseListModel(const QList<ChangelogVersion>& releases, Mode mode, ChangelogPlatform platform,
                              QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }
    // The versions shown, in order.
    QStringList versions() const;

    void setFocused(int releaseIndex);

signals:
    void countChanged();

private:
    QList<int> shownRows() const;

    QList<ChangelogVersion> releases_;
    QList<ChangelogReleaseCard> cards_;
    Mode mode_;
    int focused_ = -1;
    // Release indices shown, in list order.
    QList<int> rows_;
};

// The changelog page: which release is shown in full, the section header
// and rows of the others, and the parent feature release of a patch release.
class ChangelogScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool empty READ empty CONSTANT)
    Q_PROPERTY(QString focusedVersion READ focusedVersion NOTIFY focusChanged)
    // The focused release; empty without one.
    Q_PROPERTY(tarlo::ChangelogReleaseCard focused READ focused NOTIFY focusChanged)
    Q_PROPERTY(QString sectionHeader READ sectionHeader NOTIFY focusChanged)
    Q_PROPERTY(tarlo::ChangelogParentRow parentRow READ parentRow NOTIFY focusChanged)
    Q_PROPERTY(ChangelogReleaseListModel* rail READ rail CONSTANT)
    Q_PROPERTY(ChangelogReleaseListModel* otherReleases READ otherReleases CONSTANT)

public:
    ChangelogScreenModel(QList<ChangelogVersion> releases, const QString& focusVersion, ChangelogPlatform platform,
                         QObject* parent = nullptr);

    bool empty() const { return releases_.isEmpty(); }
    QString focusedVersion() const;
    ChangelogReleaseCard focused() const;
    QString sectionHeader() const;
    ChangelogParentRow parentRow() const;
    ChangelogReleaseListModel* rail() const { return rail_; }
    ChangelogReleaseListModel* otherReleases() const { return others_; }

    // The route's "version" parameter changed.
    void setFocusVersion(const QString& version);
    Q_INVOKABLE void focus(const QString& version);
    // The wide layout: a desktop window with a body at least 840 wide.
    Q_INVOKABLE bool useWideLayout(bool desktop, qreal width) const;
    // The details of the focused release, owned by `owner` (its view).
    Q_INVOKABLE tarlo::ChangelogReleaseDetailsModel* createDetails(QObject* owner) const;

signals:
    // After each focus; views jump their detail pane to the top.
    void focusChanged();

private:
    int indexOf(const QString& version) const;
    void setFocusedIndex(int index);

    QList<ChangelogVersion> releases_;
    ChangelogPlatform platform_;
    int focused_ = -1;
    ChangelogReleaseListModel* rail_ = nullptr;
    ChangelogReleaseListModel* others_ = nullptr;
};

// The release notes' helpers every view of a release shares (the changelog
// page and the card on Home), as the QML singleton "Changelog".
class ChangelogCatalog : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // What the cover, header and row show of a release (empty when unknown).
    Q_INVOKABLE tarlo::ChangelogReleaseCard card(const QString& version) const;
    Q_INVOKABLE int coverRadius(const QString& coverArtShape, qreal size) const;
    // The width of one highlight when `columns` share `available`, 24 apart.
    Q_INVOKABLE qreal highlightRowWidth(qreal available, int columns) const;
};

// The version of a "/settings/about/changelog?version=..." location; empty
// without the parameter.
QString changelogFocusVersionOf(const QString& location);

} // namespace tarlo
