#pragma once

#include "common_widgets/content_grid_geometry.h"

#include <QAbstractListModel>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace tarlo {

// Grid sections stacked in one vertical list, as rows of tiles: each row
// is one list item holding up to `columns` tiles, which the row builds
// lazily as it scrolls into view. The rows follow the width, the artwork
// size and the measured caption heights, and report to one scroll anchor
// that keeps the top item in place across a change of columns.
class ContentGridRows : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // [{key, itemCount, artistTiles, trailingInset, leadingExtent}, ...] in
    // list order; leadingExtent is a band above the section's first row (its
    // title), laid out by the row that carries it.
    Q_PROPERTY(QVariantList sections READ sections WRITE setSections NOTIFY sectionsChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY layoutInputChanged)
    // GridArtworkSize as its number.
    Q_PROPERTY(int artworkSize READ artworkSize WRITE setArtworkSize NOTIFY layoutInputChanged)
    Q_PROPERTY(bool captionsBelowArtwork READ captionsBelowArtwork WRITE setCaptionsBelowArtwork NOTIFY
                   layoutInputChanged)
    // Line heights of "Ag" in the caption's title and smallest label styles,
    // and of the two-line artist name.
    Q_PROPERTY(double titleLineHeight READ titleLineHeight WRITE setTitleLineHeight NOTIFY layoutInputChanged)
    Q_PROPERTY(double subtitleLineHeight READ subtitleLineHeight WRITE setSubtitleLineHeight NOTIFY layoutInputChanged)
    Q_PROPERTY(double artistNameHeight READ artistNameHeight WRITE setArtistNameHeight NOTIFY layoutInputChanged)
    // The list that shows the rows (a ListView): its position feeds the anchor.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    Q_PROPERTY(double contentExtent READ contentExtent NOTIFY rowsChanged)
    Q_PROPERTY(bool anchorSuspended READ anchorSuspended WRITE setAnchorSuspended NOTIFY anchorChanged)
    Q_PROPERTY(bool anchored READ anchored NOTIFY anchorChanged)
    Q_PROPERTY(QString anchorKey READ anchorKey NOTIFY anchorChanged)
    Q_PROPERTY(int anchorIndex READ anchorIndex NOTIFY anchorChanged)

public:
    enum Role {
        SectionRole = Qt::UserRole + 1,
        SectionKeyRole,
        FirstItemRole,
        CountRole,
        TileExtentRole,
        SpacingRole,
        RowHeightRole,
        ItemHeightRole,
        LeftPaddingRole,
        LeadingExtentRole,
    };

    struct Section {
        QString key;
        int itemCount = 0;
        bool artistTiles = false;
        double trailingInset = 0;
        double leadingExtent = 0;
        bool operator==(const Section&) const = default;
    };

    struct Row {
        int section = 0;
        int firstItem = 0;
        int count = 0;
        double tileExtent = 0;
        double spacing = 0;
        double rowHeight = 0;
        // The row and the gap after it; the section's last row carries the bottom padding.
        double itemHeight = 0;
        double leftPadding = 0;
        // The section's band above its first row; 0 on the others.
        double leadingExtent = 0;
        bool operator==(const Row&) const = default;
    };

    explicit ContentGridRows(QObject* parent = nullptr);
    ~ContentGridRows() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList sections() const { return sectionsValue_; }
    void setSections(const QVariantList& sections);
    void setSectionList(const std::vector<Section>& sections);
    double width() const { return width_; }
    void setWidth(double width);
    int artworkSize() const { return int(artworkSize_); }
    void setArtworkSize(int size);
    bool captionsBelowArtwork() const { return captionsBelow_; }
    void setCaptionsBelowArtwork(bool below);
    double titleLineHeight() const { return titleLine_; }
    void setTitleLineHeight(double height);
    double subtitleLineHeight() const { return subtitleLine_; }
    void setSubtitleLineHeight(double height);
    double artistNameHeight() const { return artistName_; }
    void setArtistNameHeight(double height);
    QQuickItem* view() const { return view_; }
    void setView(QQuickItem* view);
    double contentExtent() const;

    bool anchorSuspended() const { return anchor_.suspended; }
    void setAnchorSuspended(bool suspended);
    bool anchored() const { return anchor_.anchorKey().has_value(); }
    QString anchorKey() const { return anchor_.anchorKey().value_or(QString()); }
    int anchorIndex() const { return anchor_.anchorIndex(); }
    GridScrollAnchor& anchor() { return anchor_; }

    const std::vector<Row>& rows() const { return rows_; }
    const ContentGridLayout& sectionLayout(int section) const { return layouts_.at(section); }
    // Where a section starts in the list.
    double sectionStart(int section) const;
    // The row that holds an item of a section; -1 when none.
    Q_INVOKABLE int rowOfItem(int section, int item) const;
    // The list's scroll position from the top of the first row, read off
    // the rows it has built (its own origin is an estimate once rows of
    // different heights went by), and a jump there.
    Q_INVOKABLE double viewPosition() const;
    Q_INVOKABLE void jumpTo(double position);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void sectionsChanged();
    void layoutInputChanged();
    void viewChanged();
    void rowsChanged();
    void anchorChanged();

private slots:
    // The anchor records every layout and every move of the list.
    void observe();
    // The list's header grew or shrank: a list at its start stays there.
    void headerChanged();
    void headerResized();

private:
    class ViewPosition;

    void relayout();
    void scheduleAfterFrame(std::function<void()> run);
    double rowStart(int row) const { return row < int(rowStarts_.size()) ? rowStarts_[std::size_t(row)] : contentExtent(); }
    void noteAnchor();

    std::vector<Section> sections_;
    QVariantList sectionsValue_;
    double width_ = 0;
    GridArtworkSize artworkSize_ = GridArtworkSize::auto_;
    bool captionsBelow_ = false;
    double titleLine_ = 0;
    double subtitleLine_ = 0;
    double artistName_ = 0;
    QPointer<QQuickItem> view_;
    // The list's members, looked up once: the anchor reads them at every move.
    struct ViewMembers {
        QMetaProperty contentY;
        QMetaProperty originY;
        QMetaProperty moving;
        QMetaMethod indexAt;
        QMetaMethod itemAtIndex;
        QMetaMethod positionViewAtIndex;
        QMetaMethod positionViewAtBeginning;
    } members_;
    double contentY() const { return members_.contentY.read(view_).toDouble(); }
    QQuickItem* itemAtIndex(int row) const;
    QMetaObject::Connection viewMoved_;
    QMetaObject::Connection headerChanged_;
    QMetaObject::Connection headerResized_;
    // The list rests at its start (its header in full): a relayout or a
    // header of another height keeps it there rather than at its first row.
    bool atStart_ = true;
    bool atStartNow() const;
    void toStart();
    bool complete_ = false;

    std::vector<ContentGridLayout> layouts_;
    std::vector<Row> rows_;
    std::vector<double> rowStarts_;
    std::unique_ptr<ViewPosition> position_;
    GridScrollAnchor anchor_;
    // Last values told to QML, to signal only on change.
    std::tuple<bool, QString, int> lastAnchor_;
};

} // namespace tarlo
