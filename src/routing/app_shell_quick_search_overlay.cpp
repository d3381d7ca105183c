/*
 * Holds the search request (query and optional result type) and the controller of the quick search
 * field that fills it. Keys and filter choices move an index over a fixed ring of filters, and the
 * controller remembers whether the user picked one. Submitting writes the filter and query into
 * the shared request, records the text in the history in the background, closes the overlay and
 * switches destination. Setters signal only real changes, so repeating the same search emits
 * nothing from the request.
 */
#include "routing/app_shell_quick_search_overlay.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "database/daos/history_dao.h"

#include <QGuiApplication>
#include <QMetaEnum>

namespace tarlo {
namespace {

// Must match the entries of quickSearchFilterLabels() and the indexes quickSearchFilterAt()
// handles; stepping wraps at this number.
constexpr int kFilterCount = 6;

} // namespace

QString SearchRequest::filterName() const
{
    return filter_ ? QString::fromLatin1(QMetaEnum::fromType<SearchResultType>().valueToKey(int(*filter_))) : QString();
}

void SearchRequest::setQuery(const QString& query)
{
    if (query != query_) {
        query_ = query;
        emit changed();
    }
}

void SearchRequest::setFilter(std::optional<SearchResultType> filter)
{
    if (filter != filter_) {
        filter_ = filter;
        emit changed();
    }
}

const QStringList& quickSearchFilterLabels()
{
    static const QStringList labels = {QStringLiteral("Search Everything"), QStringLiteral("Artists"),
                                       QStringLiteral("Albums"),            QStringLiteral("Songs"),
                                       QStringLiteral("Playlists"),         QStringLiteral("Radio")};
    return labels;
}

// Indexes follow the order of the labels. 0 means no restriction, and so does an index outside the
// list.
std::optional<SearchResultType> quickSearchFilterAt(int index)
{
    switch (index) {
    case 1:
        return SearchResultType::artists;
    case 2:
        return SearchResultType::albums;
    case 3:
        return SearchResultType::songs;
    case 4:
        return SearchResultType::playlists;
    case 5:
        return SearchResultType::radio;
    default:
        return std::nullopt;
    }
}

QuickSearchController::QuickSearchController(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
}

void QuickSearchController::setQueryText(const QString& text)
{
    if (text != queryText_) {
        queryText_ = text;
        emit queryTextChanged();
    }
}

void QuickSearchController::show()
{
    // Only a real opening resets the filter, before openChanged, so listeners see the reset state.
    // The query text is kept. Calling this while open just asks for the focus again, and the
    // growing counter makes each request distinct.
    if (!open_) {
        selectedFilter_ = 0;
        explicitChoice_ = false;
        emit filterChanged();
        open_ = true;
        emit openChanged();
    }
    ++focusRequest_;
    emit focusRequested();
}

void QuickSearchController::close()
{
    if (open_) {
        open_ = false;
        emit openChanged();
    }
}

void QuickSearchController::selectFilter(int index)
{
    if (index < 0 || index >= kFilterCount) {
        return;
    }
    selectedFilter_ = index;
    // Choosing index 0 counts as explicit too, though it still yields no filter.
    explicitChoice_ = true;
    emit filterChanged();
}

void QuickSearchController::selectNextFilter()
{
    selectFilter((selectedFilter_ + 1) % kFilterCount);
}

void QuickSearchController::selectPreviousFilter()
{
    // Adding the count first keeps the remainder from going negative: from 0, (0 + 6 - 1) % 6
    // gives 5.
    selectFilter((selectedFilter_ + kFilterCount - 1) % kFilterCount);
}

// Returns true when the key was used up, false to leave it to the field. Tab steps through the
// filters whatever the text; the arrows do so only while the field is empty. Held keys don't step.
bool QuickSearchController::handleFieldKey(int key, bool autoRepeat)
{
    if (autoRepeat) {
        return false;
    }
    const bool shiftHeld = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
    // Shift+Tab arrives as Backtab; either way the focus stays in the field.
    if (key == Qt::Key_Backtab || (key == Qt::Key_Tab && shiftHeld)) {
        selectPreviousFilter();
        return true;
    }
    if (key == Qt::Key_Tab) {
        selectNextFilter();
        return true;
    }
    if (!queryText_.isEmpty()) {
        return false; // the arrows move the caret
    }
    if (key == Qt::Key_Right) {
        selectNextFilter();
        return true;
    }
    if (key == Qt::Key_Left) {
        selectPreviousFilter();
        return true;
    }
    return false;
}

void QuickSearchController::submit()
{
    submitQuickSearch(queryText_, explicitChoice_, quickSearchFilterAt(selectedFilter_));
}

void QuickSearchController::submitQuickSearch(const QString& query, bool explicitFilter,
                                              std::optional<SearchResultType> filter)
{
    const QString trimmed = query.trimmed();
    const QString filterName =
        filter ? QString::fromLatin1(QMetaEnum::fromType<SearchResultType>().valueToKey(int(*filter)))
               : QStringLiteral("null");
    AppLogger::debug(QStringLiteral("[ACP_INPUT] quickSearch submitted query=\"%1\" filter=%2 explicitFilter=%3")
                         .arg(trimmed, filterName, explicitFilter ? QStringLiteral("true") : QStringLiteral("false")));
    if (inputs_.search) {
        // Without an explicit choice any earlier filter is cleared. The filter goes first, so the
        // signal for a new query already finds it in place.
        inputs_.search->setFilter(explicitFilter ? filter : std::nullopt);
        // Blank input leaves the previous query standing and records no history, yet the overlay
        // still closes and the destination changes.
        if (!trimmed.isEmpty()) {
            inputs_.search->setQuery(trimmed);
        }
    }
    if (!trimmed.isEmpty() && inputs_.database) {
        // The lambda captures nothing and takes its values as parameters, because those live in
        // the coroutine's frame while captures would end with the lambda object. The database is
        // only borrowed and must outlive the task.
        auto record = [](TarloDatabase* database, QString text) -> QCoro::Task<void> {
            HistoryDao& dao = database->historyDao();
            co_await dao.addRecentSearch(std::move(text));
        };
        launchDetached(record(inputs_.database, trimmed), QStringLiteral("Recording the recent search"));
    }
    close();
    inputs_.selectDestination(2);
}

} // namespace tarlo
