/*
 * Turns grid sections into rows of one flat list model and keeps the scroll position steady when
 * the layout changes. Setters lead to relayout(), which computes a layout for each section, cuts
 * it into rows and tells the list what changed. observe() runs during a relayout and on the list's
 * moves; it hands the position and section starts to the scroll anchor, which can scroll back
 * through ViewPosition after a frame. List members such as contentY go through the meta-object, so
 * members_ must be looked up again when view_ changes. Nothing is laid out or observed before
 * componentComplete().
 */
#include "common_widgets/content_grid_rows.h"

#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tarlo {

// The anchor's view of the list: offsets count from the top of the first row.
class ContentGridRows::ViewPosition final : public GridScrollPosition {
public:
    explicit ViewPosition(ContentGridRows& rows)
        : rows_(rows)
    {
    }
    // A list without height has no usable offset yet, so it counts as having none.
    bool hasOffset() const override { return rows_.view_ && rows_.view_->height() > 0; }
    double offset() const override { return rows_.viewPosition(); }
    double minExtent() const override { return 0; }
    double maxExtent() const override
    {
        // Content shorter than the view gives 0 rather than a negative extent.
        return std::max(0.0, rows_.contentExtent() - (rows_.view_ ? rows_.view_->height() : 0.0));
    }
    bool userScrolling() const override { return rows_.view_ && rows_.members_.moving.read(rows_.view_).toBool(); }
    void jumpTo(double offset) override
    {
        // Offset 0 is the top of the first row, below the list's header. A list that rested at its
        // start goes back there instead, so the header stays in view.
        if (rows_.atStart_) {
            rows_.toStart();
        } else {
            rows_.jumpTo(offset);
        }
    }

private:
    ContentGridRows& rows_;
};

// position_ is declared before anchor_, so it exists before the anchor and is destroyed after it.
// Both callbacks hold this, which is sound because the anchor is a member.
ContentGridRows::ContentGridRows(QObject* parent)
    : QAbstractListModel(parent)
    , position_(std::make_unique<ViewPosition>(*this))
    , anchor_([this](std::function<void()> run) { scheduleAfterFrame(std::move(run)); },
              [this]() -> GridScrollPosition* { return position_.get(); })
{
}

ContentGridRows::~ContentGridRows()
{
    disconnect(viewMoved_);
    disconnect(headerChanged_);
    disconnect(headerResized_);
}

int ContentGridRows::rowCount(const QModelIndex& parent) const
{
    // The model is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ContentGridRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) {
        return {};
    }
    const Row& row = rows_[std::size_t(index.row())];
    switch (role) {
    case SectionRole:
        return row.section;
    case SectionKeyRole:
        return sections_[std::size_t(row.section)].key;
    case FirstItemRole:
        return row.firstItem;
    case CountRole:
        return row.count;
    case TileExtentRole:
        return row.tileExtent;
    case SpacingRole:
        return row.spacing;
    case RowHeightRole:
        return row.rowHeight;
    case ItemHeightRole:
        return row.itemHeight;
    case LeftPaddingRole:
        return row.leftPadding;
    case LeadingExtentRole:
        return row.leadingExtent;
    default:
        return {};
    }
}

QHash<int, QByteArray> ContentGridRows::roleNames() const
{
    return {{SectionRole, "sectionIndex"},       {SectionKeyRole, "sectionKey"}, {FirstItemRole, "firstItem"},
            {CountRole, "tileCount"},           {TileExtentRole, "tileExtent"}, {SpacingRole, "spacing"},
            {RowHeightRole, "rowHeight"},   {ItemHeightRole, "itemHeight"}, {LeftPaddingRole, "leftPadding"},
            {LeadingExtentRole, "leadingExtent"}};
}

void ContentGridRows::setSections(const QVariantList& sections)
{
    std::vector<Section> list;
    for (const QVariant& value : sections) {
        const QVariantMap map = value.toMap();
        // Negative counts and extents become 0, and missing keys take the defaults of an empty
        // QVariant.
        list.push_back({map.value(QStringLiteral("key")).toString(), std::max(0, map.value(QStringLiteral("itemCount")).toInt()),
                        map.value(QStringLiteral("artistTiles")).toBool(),
                        std::max(0.0, map.value(QStringLiteral("trailingInset")).toDouble()),
                        std::max(0.0, map.value(QStringLiteral("leadingExtent")).toDouble())});
    }
    // Stored before setSectionList() emits sectionsChanged, so a handler that reads sections gets
    // the new value.
    sectionsValue_ = sections;
    setSectionList(list);
}

void ContentGridRows::setSectionList(const std::vector<Section>& sections)
{
    if (sections == sections_) {
        return;
    }
    sections_ = sections;
    emit sectionsChanged();
    relayout();
}

// Each setter ignores an unchanged value, so a binding that delivers the same number again causes
// no relayout.
#define TARLO_GRID_SETTER(name, member, type)                                                                          \
    void ContentGridRows::name(type value)                                                                             \
    {                                                                                                                  \
        if (value == member) {                                                                                         \
            return;                                                                                                    \
        }                                                                                                              \
        member = value;                                                                                                \
        emit layoutInputChanged();                                                                                     \
        relayout();                                                                                                    \
    }
TARLO_GRID_SETTER(setWidth, width_, double)
TARLO_GRID_SETTER(setCaptionsBelowArtwork, captionsBelow_, bool)
TARLO_GRID_SETTER(setTitleLineHeight, titleLine_, double)
TARLO_GRID_SETTER(setSubtitleLineHeight, subtitleLine_, double)
TARLO_GRID_SETTER(setArtistNameHeight, artistName_, double)
#undef TARLO_GRID_SETTER

void ContentGridRows::setArtworkSize(int size)
{
    // The number comes from QML and is clamped into the enum's range first; -1 becomes 0, for
    // example.
    const auto value = GridArtworkSize(std::clamp(size, 0, int(GridArtworkSize::large)));
    if (value == artworkSize_) {
        return;
    }
    artworkSize_ = value;
    emit layoutInputChanged();
    relayout();
}

void ContentGridRows::setView(QQuickItem* view)
{
    if (view == view_) {
        return;
    }
    disconnect(viewMoved_);
    disconnect(headerChanged_);
    disconnect(headerResized_);
    view_ = view;
    // The looked-up members belong to the old view's class and must not be used on another one. A
    // new view counts as resting at its start until observe() measures it.
    members_ = {};
    atStart_ = true;
    if (view_) {
        const QMetaObject* meta = view_->metaObject();
        // A name the view lacks gives index -1 and thus an invalid member, which is why callers
        // test isValid() before they invoke a method.
        const auto property = [meta](const char* name) { return meta->property(meta->indexOfProperty(name)); };
        const auto method = [meta](const char* signature) { return meta->method(meta->indexOfMethod(signature)); };
        members_ = {property("contentY"),        property("originY"),
                    property("moving"),          method("indexAt(qreal,qreal)"),
                    method("itemAtIndex(int)"), method("positionViewAtIndex(int,int)"),
                    method("positionViewAtBeginning()")};
        // The string form of connect is needed because contentYChanged is not a signal of
        // QQuickItem, the static type of view_.
        viewMoved_ = connect(view_, SIGNAL(contentYChanged()), this, SLOT(observe()));
        if (meta->indexOfSignal("headerItemChanged()") >= 0) {
            headerChanged_ = connect(view_, SIGNAL(headerItemChanged()), this, SLOT(headerChanged()));
        }
    }
    emit viewChanged();
    headerChanged();
    observe();
}

void ContentGridRows::setAnchorSuspended(bool suspended)
{
    if (suspended != anchor_.suspended) {
        anchor_.suspended = suspended;
        emit anchorChanged();
    }
}

double ContentGridRows::contentExtent() const
{
    return sectionStart(int(layouts_.size()));
}

double ContentGridRows::sectionStart(int section) const
{
    // Adds up the sections before this one; passing the number of layouts gives the whole extent.
    // The last row has no gap after it, so one spacing comes off and the outer padding goes on: a
    // band of 40, 3 rows of stride 200, spacing 16 and padding 24 make 40 + 600 - 16 + 24 = 648.
    // An empty section adds nothing, not even its band.
    double start = 0;
    for (int i = 0; i < section && i < int(layouts_.size()); ++i) {
        const ContentGridLayout& layout = layouts_[std::size_t(i)];
        if (!layout.empty) {
            start += sections_[std::size_t(i)].leadingExtent + layout.rows * layout.rowStride - layout.geometry.spacing
                     + layout.outerPadding;
        }
    }
    return start;
}

int ContentGridRows::rowOfItem(int section, int item) const
{
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        if (row.section == section && item >= row.firstItem && item < row.firstItem + row.count) {
            return int(i);
        }
    }
    return -1;
}

void ContentGridRows::componentComplete()
{
    // Until now the setters' calls to relayout() returned early, so the initial property values
    // lead to a single layout here.
    complete_ = true;
    relayout();
}

QQuickItem* ContentGridRows::itemAtIndex(int row) const
{
    // Stays null when the view lacks the method or has not built a delegate for the row; callers
    // must handle both.
    QQuickItem* item = nullptr;
    if (members_.itemAtIndex.isValid()) {
        members_.itemAtIndex.invoke(view_, Qt::DirectConnection, Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
    }
    return item;
}

double ContentGridRows::viewPosition() const
{
    if (!view_) {
        return 0;
    }
    const double y = contentY();
    int row = -1;
    if (members_.indexAt.isValid()) {
        members_.indexAt.invoke(view_, Qt::DirectConnection, Q_RETURN_ARG(int, row), Q_ARG(qreal, 0), Q_ARG(qreal, y));
    }
    QQuickItem* item = row >= 0 && row < int(rowStarts_.size()) ? itemAtIndex(row) : nullptr;
    if (!item) {
        // Above the first row (in the list's header) the position counts
        // up to it, not from the list's origin.
        if (QQuickItem* first = rowStarts_.empty() ? nullptr : itemAtIndex(0); first && y < first->y()) {
            return y - first->y();
        }
        return y - members_.originY.read(view_).toDouble();
    }
    // The known start of the row plus the distance scrolled into its delegate. With a row start of
    // 1000, a delegate at y 1040 and contentY 1070, the position is 1030, whatever the list's
    // origin has drifted to.
    return rowStart(row) + (y - item->y());
}

void ContentGridRows::jumpTo(double position)
{
    if (!view_ || rowStarts_.empty() || !members_.positionViewAtIndex.isValid()) {
        return;
    }
    // The last row that starts at or above the position.
    const auto after = std::upper_bound(rowStarts_.begin(), rowStarts_.end(), position);
    // With starts 0, 200 and 400, position 250 finds 400 at index 2 and so picks row 1. A negative
    // position would give -1 and is held at row 0.
    const int row = std::max(0, int(after - rowStarts_.begin()) - 1);
    // Mode 0 is ListView.Beginning. This step makes the list build the row, so that its real y can
    // be read next; the write to contentY then adds the distance into the row, 50 in the example
    // above.
    members_.positionViewAtIndex.invoke(view_, Qt::DirectConnection, Q_ARG(int, row), Q_ARG(int, 0));
    QQuickItem* item = itemAtIndex(row);
    const double top = item ? item->y() : contentY();
    members_.contentY.write(view_, top + (position - rowStart(row)));
}

void ContentGridRows::relayout()
{
    if (!complete_) {
        return;
    }
    std::vector<ContentGridLayout> layouts;
    std::vector<Row> rows;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const Section& section = sections_[s];
        ContentGridInput input{.crossExtent = width_,
                               .trailingInset = section.trailingInset,
                               .itemCount = section.itemCount,
                               .artistTiles = section.artistTiles,
                               .artworkSize = artworkSize_};
        if (section.artistTiles) {
            input.tileHeight = [this](double tile) { return artistTileExtent(tile, artistName_); };
        } else {
            // The band does not depend on the tile size, so it is computed once and captured by
            // value.
            const double band = albumCaptionBandHeight(captionsBelow_, titleLine_, subtitleLine_);
            input.tileHeight = [band](double tile) { return tile + band; };
        }
        const ContentGridLayout layout = contentGridLayout(input);
        layouts.push_back(layout);
        // Empty sections keep their entry in layouts_, so its indexes still match sections_, but
        // they produce no rows.
        if (layout.empty) {
            continue;
        }
        const int columns = layout.geometry.columns;
        for (int r = 0; r < layout.rows; ++r) {
            const int first = r * columns;
            const bool last = r == layout.rows - 1;
            const double leading = r == 0 ? section.leadingExtent : 0;
            rows.push_back(Row{.section = int(s),
                               .firstItem = first,
                               .count = std::min(columns, section.itemCount - first),
                               .tileExtent = layout.geometry.tileExtent,
                               .spacing = layout.geometry.spacing,
                               .rowHeight = layout.rowHeight,
                               .itemHeight = leading + (last ? layout.rowHeight + layout.paddingBottom : layout.rowStride),
                               .leftPadding = layout.paddingLeft,
                               .leadingExtent = leading});
        }
    }
    layouts_ = std::move(layouts);
    // The anchor sees the new geometry before the list moves its rows.
    observe();

    // Rows keep their delegates: changed rows are updated in place, and
    // only the tail is inserted or removed.
    const int common = int(std::min(rows.size(), rows_.size()));
    int firstChanged = -1;
    int lastChanged = -1;
    for (int i = 0; i < common; ++i) {
        if (!(rows[std::size_t(i)] == rows_[std::size_t(i)])) {
            firstChanged = firstChanged < 0 ? i : firstChanged;
            lastChanged = i;
        }
    }
    std::vector<double> starts;
    starts.reserve(rows.size());
    double start = 0;
    for (const Row& row : rows) {
        starts.push_back(start);
        start += row.itemHeight;
    }
    // Replaced before the model signals: a list that moves in response calls observe(), which
    // reads these starts.
    rowStarts_ = std::move(starts);
    if (rows.size() < rows_.size()) {
        beginRemoveRows({}, common, int(rows_.size()) - 1);
        rows_ = std::move(rows);
        endRemoveRows();
    } else if (rows.size() > rows_.size()) {
        beginInsertRows({}, common, int(rows.size()) - 1);
        rows_ = std::move(rows);
        endInsertRows();
    } else {
        rows_ = std::move(rows);
    }
    if (firstChanged >= 0) {
        emit dataChanged(index(firstChanged), index(lastChanged));
    }
    emit rowsChanged();
}

bool ContentGridRows::atStartNow() const
{
    // originY is where the list's content begins, header included. Half a pixel of tolerance
    // absorbs fractional positions.
    return view_ && std::abs(contentY() - members_.originY.read(view_).toDouble()) < 0.5;
}

void ContentGridRows::toStart()
{
    if (view_ && members_.positionViewAtBeginning.isValid()) {
        members_.positionViewAtBeginning.invoke(view_, Qt::DirectConnection);
    }
}

void ContentGridRows::headerChanged()
{
    // Only the current header is watched; with no view or no header this just drops the old
    // connection.
    disconnect(headerResized_);
    QQuickItem* header = view_ ? view_->property("headerItem").value<QQuickItem*>() : nullptr;
    if (header) {
        headerResized_ = connect(header, &QQuickItem::heightChanged, this, &ContentGridRows::headerResized);
    }
}

void ContentGridRows::headerResized()
{
    // Uses the remembered atStart_, since the origin may already have shifted with the header's
    // height. A moving list is left alone so that it is not pulled away from the user.
    if (complete_ && view_ && atStart_ && !members_.moving.read(view_).toBool()) {
        toStart();
    }
}

void ContentGridRows::observe()
{
    if (!complete_) {
        return;
    }
    // Held while a restore is pending: the list's own moves until then
    // come from the relayout, not from the user.
    if (!anchor_.restorePending()) {
        atStart_ = atStartNow();
    }
    const double position = viewPosition();
    // Both sizes are checked because setSectionList() replaces sections_ and emits before
    // relayout() replaces layouts_, so the two can differ in length in between.
    for (std::size_t s = 0; s < layouts_.size() && s < sections_.size(); ++s) {
        const ContentGridLayout& layout = layouts_[s];
        const QString& key = sections_[s].key;
        if (layout.empty) {
            // A section without rows can't hold the top item, so an anchor on its key is let go.
            anchor_.releaseWhere([&key](const QString& held) { return held == key; });
            continue;
        }
        // The grid begins below the section's band. With a section start of 648 and a band of 40
        // this is 688; position 700 is then 12 into the grid, and any position above 688 on the
        // page gives 0.
        const double start = sectionStart(int(s)) + sections_[s].leadingExtent;
        GridSectionConstraints constraints{.scrollOffset = std::max(0.0, position - start),
                                           .precedingExtent = start,
                                           .viewportPosition = view_ ? std::optional<double>(position) : std::nullopt};
        anchor_.observeLayout(key, constraints, layout.geometry.columns, sections_[s].itemCount, layout.outerPadding,
                              layout.geometry.spacing, layout.rowStride);
    }
    noteAnchor();
}

void ContentGridRows::noteAnchor()
{
    const std::tuple<bool, QString, int> now{anchored(), anchorKey(), anchorIndex()};
    if (now != lastAnchor_) {
        // Stored before the signal, so a handler that leads back here finds nothing new to report.
        lastAnchor_ = now;
        emit anchorChanged();
    }
}

void ContentGridRows::scheduleAfterFrame(std::function<void()> run)
{
    QPointer<ContentGridRows> self(this);
    // The pointer check covers a model destroyed before the callback runs. A restore may change
    // the anchor, so QML is told afterwards.
    auto guarded = [self, run = std::move(run)] {
        if (self) {
            run();
            self->noteAnchor();
        }
    };
    QQuickWindow* window = view_ ? view_->window() : nullptr;
    // Without a window no frame will come, so the next turn of the event loop stands in for it.
    if (!window) {
        QTimer::singleShot(0, this, guarded);
        return;
    }
    // frameSwapped may come from the render thread; the restore runs here.
    connect(window, &QQuickWindow::frameSwapped, this, guarded,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    // Requests a frame, because frameSwapped would not come from a window that has nothing to
    // redraw.
    window->update();
}

} // namespace tarlo
