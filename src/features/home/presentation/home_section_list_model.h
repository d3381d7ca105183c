#pragma once

#include "features/home/presentation/home_section_table.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>

namespace tarlo {

// One home section as the list draws it: its texts, which body shows
// (loading, error, empty or content), and the items of its content.
struct HomeSectionRow {
    QString id;
    QString title;
    QString subtitle;
    HomeSectionBody body = HomeSectionBody::loading;
    QString emptyTitle;
    QString emptyMessage;
    HomeSectionTemplate layout = HomeSectionTemplate::carousel;
    HomeSectionContent content = HomeSectionContent::serverAlbumCarousel;
    bool seeAll = false;
    bool canRetry = false;
    bool onBackdrop = false;
    // By content: HomeShowcaseSlide, HomeNewReleaseItem, HomeAlbumItem or
    // SongRow values; a list because one role carries each kind.
    QVariantList items;
    bool operator==(const HomeSectionRow&) const = default;
};

// The home sections for QML. A new list is applied as a diff keyed by
// section id: sections that stay keep their delegates and the scroll
// position holds.
class HomeSectionListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        SectionIdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        BodyRole,
        EmptyTitleRole,
        EmptyMessageRole,
        LayoutRole,
        ContentRole,
        SeeAllRole,
        CanRetryRole,
        OnBackdropRole,
        ItemsRole,
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(rows_.size()); }

    const QList<HomeSectionRow>& rows() const { return rows_; }
    // Rows whose values changed; the number of rows told about.
    int setRows(const QList<HomeSectionRow>& rows);
    Q_INVOKABLE QStringList ids() const;

signals:
    void countChanged();

private:
    QList<HomeSectionRow> rows_;
};

} // namespace tarlo
