/*
 * Follows the visible-sections and selected-section cells and turns them into a tab list and a
 * current index. A change of either cell runs reconcile(), which updates the index at once, while
 * any write back to the selected-section cell waits in pendingSection_ for a later event loop
 * turn. A tab the listener picks takes the same queued path, and the router's location follows
 * that write. The remaining methods hold the filters, rail drags and mounted scroll views, and
 * mostly signal only when a value really changes.
 */
#include "features/library/presentation/library_screen.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "features/library/presentation/library_page_rows.h"

#include <algorithm>

namespace tarlo {

namespace {

// After the current frame, and only while the screen still exists.
template <typename F>
void afterFrame(QObject* owner, F&& work)
{
    QTimer::singleShot(0, owner, std::forward<F>(work));
}

} // namespace

QString librarySectionLabel(LibrarySection section)
{
    switch (section) {
    case LibrarySection::albums: return QStringLiteral("Albums");
    case LibrarySection::liked: return QStringLiteral("Liked");
    case LibrarySection::artists: return QStringLiteral("Artists");
    case LibrarySection::genres: return QStringLiteral("Genres");
    case LibrarySection::playlists: return QStringLiteral("Playlists");
    case LibrarySection::radio: return QStringLiteral("Radio");
    case LibrarySection::downloaded: return QStringLiteral("Downloaded");
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new section lacks a label.
    return {};
}

// The counter is read from hooks_, not from the moved-from parameter, which works because hooks_
// is declared before lastScrollToTopRequest_. Starting from the current count keeps an old request
// from scrolling a new screen.
LibraryScreen::LibraryScreen(Cells cells, Hooks hooks, QObject* parent)
    : QObject(parent)
    , cells_(cells)
    , hooks_(std::move(hooks))
    , lastScrollToTopRequest_(hooks_.scrollToTopRequest)
    , downloadedOnly_(cells.downloadedOnlyFilter.value())
{
    connect(&cells_.visibleSections, &StateCell::changed, this, &LibraryScreen::reconcile);
    connect(&cells_.selectedSection, &StateCell::changed, this, &LibraryScreen::reconcile);
    connect(&cells_.downloadedOnlyFilter, &StateCell::changed, this, [this] {
        const bool on = cells_.downloadedOnlyFilter.value();
        if (on != downloadedOnly_) {
            downloadedOnly_ = on;
            emit downloadedOnlyChanged();
        }
    });
    // Fills the tabs from the cells' present values, since the connections above report only later
    // changes.
    reconcile();
}

QStringList LibraryScreen::sectionNames() const
{
    QStringList names;
    for (const LibrarySection section : sections_)
        names.append(librarySectionName(section));
    return names;
}

QStringList LibraryScreen::labels() const
{
    QStringList result;
    for (const LibrarySection section : sections_)
        result.append(librarySectionLabel(section));
    return result;
}

std::optional<LibrarySection> LibraryScreen::currentSection() const
{
    // The upper bound matters while sectionsChanged is being emitted: the list is already new but
    // the index is still old. With index 4 and a list cut to two sections, a slot gets no section
    // here instead of reading past the end.
    if (currentIndex_ < 0 || currentIndex_ >= sections_.size())
        return std::nullopt;
    return sections_.at(currentIndex_);
}

QString LibraryScreen::currentSectionName() const
{
    const auto section = currentSection();
    return section ? librarySectionName(*section) : QString();
}

QString LibraryScreen::title() const
{
    const auto section = currentSection();
    return QStringLiteral("Library - ") + librarySectionLabel(section.value_or(LibrarySection::albums));
}

void LibraryScreen::reconcile()
{
    const QList<LibrarySection> visible = cells_.visibleSections.value();
    const int oldIndex = currentIndex_;
    const bool sectionsMoved = visible != sections_;
    if (sectionsMoved) {
        sections_ = visible;
        emit sectionsChanged();
    }
    if (sections_.isEmpty()) {
        currentIndex_ = -1;
    } else {
        // indexOf gives -1 for a hidden section, which becomes index 0. With albums and radio
        // visible and artists selected, albums is shown and queued as the new selection.
        const int selected = int(sections_.indexOf(cells_.selectedSection.value()));
        currentIndex_ = selected < 0 ? 0 : selected;
        const LibrarySection shown = sections_.at(currentIndex_);
        // A hidden selected page gives way to the first visible one.
        if (shown != cells_.selectedSection.value())
            queueSectionSelection(shown);
    }
    // The same index can stand for another page after the list changes: index 0 goes from albums
    // to liked when albums is hidden. The section name and title share this signal, so it is sent
    // for a changed list too.
    if (currentIndex_ != oldIndex || sectionsMoved)
        emit currentIndexChanged();
}

void LibraryScreen::selectTab(int index)
{
    if (index < 0 || index >= sections_.size())
        return;
    // The index moves now so the tabs answer at once; the cell catches up in the queued turn.
    if (index != currentIndex_) {
        currentIndex_ = index;
        emit currentIndexChanged();
    }
    queueSectionSelection(sections_.at(index));
}

void LibraryScreen::queueSectionSelection(LibrarySection section)
{
    // An equal pending section already has a turn scheduled, so another timer would add nothing.
    if (pendingSection_ == section)
        return;
    pendingSection_ = section;
    // The section is read when the turn runs, not captured, so the last choice wins. After liked
    // and then artists in one turn, the first callback writes artists and the second finds nothing
    // pending.
    afterFrame(this, [this] {
        if (!pendingSection_)
            return;
        const LibrarySection pending = *pendingSection_;
        // Cleared before the cell is written, because that write can lead back through reconcile()
        // into queueSectionSelection(), whose new request must be neither dropped as a duplicate
        // nor erased.
        pendingSection_.reset();
        if (pending != cells_.selectedSection.value()) {
            cells_.selectedSection.setValue(pending);
            syncLibraryLocation(pending);
        }
    });
}

void LibraryScreen::syncLibraryLocation(LibrarySection section)
{
    // The location is changed only while the router is on the library itself, so a late selection
    // can't pull the listener away from another page.
    const QUrl location(hooks_.currentLocation());
    if (location.path() != QStringLiteral("/library"))
        return;
    const QString name = librarySectionName(section);
    // A location that already names the section is left alone, which avoids a needless navigation.
    if (QUrlQuery(location).queryItemValue(QStringLiteral("section"), QUrl::FullyDecoded) != name)
        hooks_.goToSection(name);
}

void LibraryScreen::setRailDragging(Rail rail, bool dragging)
{
    bool& held = railDragging_[int(rail)];
    if (held == dragging)
        return;
    // Swiping is off while any rail is held, so the signal follows the combined state. If a second
    // rail is grabbed during a drag, nothing is emitted until both are released.
    const bool before = swipeEnabled();
    held = dragging;
    if (before != swipeEnabled())
        emit swipeEnabledChanged();
}

void LibraryScreen::onScrollToTopRequest(int value)
{
    if (value == lastScrollToTopRequest_)
        return;
    lastScrollToTopRequest_ = value;
    afterFrame(this, [this] {
        if (sections_.isEmpty())
            return;
        // The index is read after the frame, so a tab change made in between sends the scroll to
        // the newly shown page.
        const int index = std::clamp(currentIndex_, 0, int(sections_.size()) - 1);
        emit scrollPageToTop(librarySectionName(sections_.at(index)));
    });
}

void LibraryScreen::setScrollViewMounted(LibrarySection section, bool mounted)
{
    if (mounted)
        mountedScrollViews_.insert(section);
    else
        mountedScrollViews_.remove(section);
}

void LibraryScreen::answerScrollDiagnostics(const LibraryScrollDiagnosticsRequest& request) const
{
    if (!request.finish)
        return;
    const std::optional<LibrarySection> shown = currentSection();
    // An empty optional equals neither section, so collection also guarantees that shown may be
    // dereferenced below.
    const bool collection = shown == LibrarySection::albums || shown == LibrarySection::liked;
    if (collection && mountedScrollViews_.contains(*shown)) {
        request.finish(std::nullopt);
        return;
    }
    request.finish(QStringLiteral("Selected collection scroll view is not mounted"));
}

void LibraryScreen::updateDownloadedOnly(bool on)
{
    // downloadedOnly_ is not set here; it follows through the cell's changed handler in the
    // constructor.
    if (cells_.downloadedOnlyFilter.value() != on)
        cells_.downloadedOnlyFilter.setValue(on);
}

void LibraryScreen::setTypeFilterText(const QString& text)
{
    if (text == typeFilterText_)
        return;
    typeFilterText_ = text;
    emit queriesChanged();
}

void LibraryScreen::setFieldText(Field field, const QString& text)
{
    QString& stored = fieldTexts_[int(field)];
    if (text == stored)
        return;
    stored = text;
    emit queriesChanged();
}

QString LibraryScreen::typedQuery() const { return tarlo::effectiveQuery(typeFilterText_, QString()); }

QString LibraryScreen::effectiveQuery(Field field) const
{
    // Typed text wins over the field: typed "abba" beats a field's "blue", which applies again
    // once the typed text is empty. The tarlo:: prefix is needed because this method hides the
    // free function of the same name.
    const QString typed = typedQuery();
    return typed.isEmpty() ? tarlo::effectiveQuery(QString(), fieldTexts_[int(field)]) : typed;
}

void LibraryScreen::setArtistsLikedOnly(bool on)
{
    if (on == artistsLikedOnly_)
        return;
    artistsLikedOnly_ = on;
    emit artistsLikedOnlyChanged();
}

bool LibraryScreen::showAllAvailable(ShowAll includes) const
{
    // Downloaded-only and the typed text count for every page; the flags add the filters of one
    // page. Keep these terms in step with what showAll() clears.
    return downloadedOnly_ || !typedQuery().isEmpty()
           || (includes.albumsText && !effectiveQuery(Field::albums).isEmpty())
           || (includes.artistsText && !effectiveQuery(Field::artists).isEmpty())
           || (includes.likedOnly && artistsLikedOnly_);
}

void LibraryScreen::showAll(ShowAll includes)
{
    // The texts are cleared directly, not through their setters, so that a single queriesChanged
    // covers them all.
    if (includes.albumsText)
        fieldTexts_[int(Field::albums)].clear();
    if (includes.artistsText)
        fieldTexts_[int(Field::artists)].clear();
    typeFilterText_.clear();
    emit queriesChanged();
    if (includes.likedOnly)
        setArtistsLikedOnly(false);
    updateDownloadedOnly(false);
}

} // namespace tarlo
