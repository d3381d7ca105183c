/*
 * Backs a settings page for the home section order, library pages, recommendations and sidebar:
 * getters read the preference cells, and setters start database writes whose results come back
 * through those same cells. The exceptions are dropped rows, which put a local order on screen at
 * once and keep it until a different stored order arrives or an order or visibility write fails.
 * Writes go through write() or writeShown(), and only the second tells the user of a failure. They
 * run in the shared task tracker and capture the database rather than the view model, so they do
 * not need the page to stay open.
 */
#include "features/settings/presentation/interface_settings_view_model.h"

#include "database/tarlo_database.h"
#include "providers/setup_highlights_provider.h"
#include "features/settings/presentation/setup_highlight_tags.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/ordered_json.h"
#include "common/tracked_tasks.h"
#include "database/daos/app_settings_dao.h"
#include "features/settings/domain/home_section_rules.h"
#include "features/settings/domain/setup_highlights.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"

#include <QPointer>

namespace tarlo {

namespace {

QString jsonList(const QStringList& items)
{
    // Starting from an explicit array makes an empty list come out as an empty array; a
    // default-constructed JSON value would be null.
    OrderedJson list = OrderedJson::array();
    for (const QString& item : items) {
        list.push_back(item.toStdString());
    }
    return dumpOrderedJson(list);
}

QString homeSectionTitle(const QString& id)
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("random_albums"), QStringLiteral("You Might Like")},
        {QStringLiteral("new_releases"), QStringLiteral("New Releases")},
        {QStringLiteral("recently_liked_albums"), QStringLiteral("Recently Liked Albums")},
        {QStringLiteral("liked_tracks"), QStringLiteral("Liked Tracks")},
        {QStringLiteral("recently_added"), QStringLiteral("Recently Added")},
        {QStringLiteral("random_album_list"), QStringLiteral("Random Albums")},
        {QStringLiteral("recently_played"), QStringLiteral("Recently Played")},
        {QStringLiteral("most_played"), QStringLiteral("Most Played")},
        {QStringLiteral("recently_played_tracks"), QStringLiteral("Recently Played Tracks")},
        {QStringLiteral("frequent_albums"), QStringLiteral("Frequent Albums")},
        {QStringLiteral("quick_actions"), QStringLiteral("Quick Actions")},
    };
    // An id without an entry is its own title, so a section missing from this table still gets a
    // readable row.
    return titles.value(id, id);
}

// Holds pointers to string literals only. They live as long as the program, so the struct can be
// returned by value without owning anything.
struct PageText {
    const char* title;
    const char* description;
};

PageText libraryPageText(LibrarySection section)
{
    switch (section) {
    case LibrarySection::albums:
        return {"Albums", ""};
    case LibrarySection::liked:
        return {"Liked", "Show the Liked tab in the Library screen."};
    case LibrarySection::artists:
        return {"Artists", "Show the Artists tab in the Library screen."};
    case LibrarySection::genres:
        return {"Genres", "Show the Genres tab in the Library screen."};
    case LibrarySection::playlists:
        return {"Playlists", "Show the Playlists tab in the Library screen."};
    case LibrarySection::radio:
        return {"Radio", "Show the Radio tab in the Library screen."};
    case LibrarySection::downloaded:
        // Downloaded leaves the switch and takes the return below it, which also gives the
        // function a result for a value outside the enumeration.
        break;
    }
    return {"Downloaded", "Show the Downloaded tab in the Library screen."};
}

std::optional<LibrarySection> sectionNamed(const QString& name)
{
    // Walks the enumerators by number, which holds only while they run without gaps from 0 and
    // downloaded stays the last one. A section added after it would not be found here, nor be
    // connected by the constructor, which loops the same way.
    for (int i = 0; i <= int(LibrarySection::downloaded); ++i) {
        if (librarySectionName(LibrarySection(i)) == name) {
            return LibrarySection(i);
        }
    }
    return std::nullopt;
}

} // namespace

QString encodeLibraryPageOrder(const QList<LibrarySection>& order, bool hideDownloaded)
{
    QStringList names;
    for (LibrarySection section : order) {
        names << librarySectionName(section);
    }
    // The marker comes in addition to the names in the order. Downloaded therefore keeps its place
    // in the list while it is hidden, and showing it again only means leaving the marker out.
    if (hideDownloaded) {
        names << QStringLiteral("!downloaded");
    }
    return jsonList(names);
}

HomeSectionVisibilityWrite homeSectionVisibilityWrite(const HomeSectionRules& rules, const QStringList& shownOrder,
                                                      const QStringList& hidden,
                                                      const std::optional<QStringList>& savedOrder, const QString& id,
                                                      bool visible)
{
    // Starts with no order to save. One is filled in only when taking the id off the hidden list
    // is not enough to show the section.
    HomeSectionVisibilityWrite write{.hidden = hidden, .order = std::nullopt};
    if (visible) {
        write.hidden.removeAll(id);
        // Asks the rules again with the id already removed. Say the hidden list was [X] and the
        // saved order does not name X: the list is now empty, and if the rules still report X as
        // hidden by default, the shown order is saved too so that X is named in it.
        if (rules.normalizeHidden(write.hidden, savedOrder).contains(id)) {
            write.order = shownOrder;
        }
    } else if (!write.hidden.contains(id)) {
        write.hidden << id;
    }
    return write;
}

InterfaceSettingsViewModel::InterfaceSettingsViewModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , inputs_(inputs)
{
    PreferenceCells& prefs = deps_.preferences;
    // The cells the getters read. A getter that starts to depend on another cell needs that cell
    // added here, or its property will not be announced when the value changes.
    QList<StateCell*> cells{&prefs.homeSectionOrder(), &prefs.homeSectionsHidden(), &prefs.libraryPageOrder(),
                            &prefs.homeRecommendationsAutoAdvance(), &prefs.homeRecommendationsInterval(),
                            &prefs.desktopNavbarStyle(), &prefs.tabletMediumSidebar(),
                            &deps_.appearance.keepTitleVersionVisible(), &deps_.appLocale};
    for (int i = 0; i <= int(LibrarySection::downloaded); ++i) {
        cells << &prefs.showPage(LibrarySection(i));
    }
    for (StateCell* cell : cells) {
        connect(cell, &StateCell::changed, this, &InterfaceSettingsViewModel::changed);
    }
    // A different stored order replaces what a drop put on screen; the
    // cells also tell of other columns' writes, which leave it.
    storedHomeOrder_ = prefs.homeSectionOrder().value();
    storedPageOrder_ = prefs.libraryPageOrder().value();
    connect(&prefs.homeSectionOrder(), &StateCell::changed, this, [this] {
        auto stored = deps_.preferences.homeSectionOrder().value();
        if (stored != storedHomeOrder_) {
            storedHomeOrder_ = std::move(stored);
            localHomeOrder_.reset();
        }
    });
    connect(&prefs.libraryPageOrder(), &StateCell::changed, this, [this] {
        auto stored = deps_.preferences.libraryPageOrder().value();
        if (stored != storedPageOrder_) {
            storedPageOrder_ = std::move(stored);
            localPageOrder_.reset();
        }
    });
    // The pending highlights are looked at again on a change of either the settings or the pending
    // set, so the order in which the two cells report does not matter. The direct call below
    // covers what was pending before these connections existed.
    connect(&deps_.settings, &StateCell::changed, this, &InterfaceSettingsViewModel::absorbPending);
    connect(&deps_.setupHighlights.pending(), &StateCell::changed, this, &InterfaceSettingsViewModel::absorbPending);
    absorbPending();
}

InterfaceSettingsViewModel::~InterfaceSettingsViewModel() = default;

void InterfaceSettingsViewModel::absorbPending()
{
    // The visit scope reports whether the absorbed set made a difference; without that check each
    // settings write would redraw the page a second time.
    if (visit_.absorb(pendingSetupHighlightsOf(deps_.setupHighlights))) {
        emit changed();
    }
}

bool InterfaceSettingsViewModel::keepTitleVersionVisible() const
{
    return deps_.appearance.keepTitleVersionVisible().value();
}

bool InterfaceSettingsViewModel::autoAdvance() const
{
    return deps_.preferences.homeRecommendationsAutoAdvance().value();
}

int InterfaceSettingsViewModel::intervalSeconds() const
{
    return deps_.preferences.homeRecommendationsInterval().value();
}

QStringList InterfaceSettingsViewModel::shownHomeOrder() const
{
    // A drop that is still being stored wins over the cell. It was built from an earlier result of
    // this method, so it has already been normalised and lacks quick_actions.
    if (localHomeOrder_) {
        return *localHomeOrder_;
    }
    QStringList order = deps_.homeSectionRules.normalizeOrder(deps_.preferences.homeSectionOrder().value());
    // Quick actions get no row on this page. The orders that moveHomeSection() and
    // setHomeSectionVisible() save are built from this list and therefore do not name them either.
    order.removeAll(QStringLiteral("quick_actions"));
    return order;
}

QStringList InterfaceSettingsViewModel::hiddenHomeSections() const
{
    PreferenceCells& prefs = deps_.preferences;
    // The raw hidden list alone does not decide what is hidden: the rules also weigh the saved
    // order, because a section can be hidden by default until that order names it.
    return deps_.homeSectionRules.normalizeHidden(prefs.homeSectionsHidden().value(), prefs.homeSectionOrder().value());
}

QList<InterfaceOrderRow> InterfaceSettingsViewModel::homeSections() const
{
    // Read once before the loop, since each call normalises the stored lists afresh.
    const QStringList hidden = hiddenHomeSections();
    QList<InterfaceOrderRow> rows;
    for (const QString& id : shownHomeOrder()) {
        rows << InterfaceOrderRow{.key = id, .title = homeSectionTitle(id), .visible = !hidden.contains(id)};
    }
    return rows;
}

QList<InterfaceOrderRow> InterfaceSettingsViewModel::libraryPages() const
{
    PreferenceCells& prefs = deps_.preferences;
    QList<InterfaceOrderRow> rows;
    // Downloaded is treated like the other pages here: its showPage() cell supplies the
    // visibility, although the setting is stored inside the page order.
    for (LibrarySection section : shownPageOrder()) {
        const PageText text = libraryPageText(section);
        rows << InterfaceOrderRow{
            .key = librarySectionName(section),
            .title = QString::fromUtf8(text.title),
            .description = QString::fromUtf8(text.description),
            .visible = prefs.showPage(section).value(),
            .highlighted = highlight_ && section == LibrarySection::genres,
            // The Genres title carries the "New" tag while its highlight is new.
            .isNew = section == LibrarySection::genres && visit_.isNew(SetupHighlight::genresPage),
        };
    }
    return rows;
}

QString InterfaceSettingsViewModel::navbarStyle() const
{
    return deps_.preferences.desktopNavbarStyle().value();
}

bool InterfaceSettingsViewModel::tabletMediumSidebar() const
{
    return deps_.preferences.tabletMediumSidebar().value();
}

QString InterfaceSettingsViewModel::localeText() const
{
    const std::optional<QString> locale = deps_.appLocale.value();
    // Matches on the prefix, so "en" and "en_US" both read as English. No stored locale, or one
    // such as "de", gives the system default text.
    return locale && locale->startsWith(QLatin1String("en")) ? QStringLiteral("English")
                                                             : QStringLiteral("System Default");
}

// Takes a callable and not a started task. A coroutine lambda keeps its captures in the closure
// object, not in the coroutine frame, so the closure has to live as long as the task does; hand it
// over whole and do not call it here.
void InterfaceSettingsViewModel::write(std::function<QCoro::Task<void>()> work, const QString& what)
{
    // The page shows nothing when a write fails: the control keeps showing
    // the stored value.
    deps_.settingsWrites.start(std::move(work), what);
}

void InterfaceSettingsViewModel::writeShown(std::function<QCoro::Task<void>()> work, const QString& what)
{
    // The page may close while the write is running. The guarded pointer turns null then, and the
    // failure path below skips the view model.
    QPointer<InterfaceSettingsViewModel> self(this);
    write([work = std::move(work), self]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await work();
        } catch (...) {
            // The exception is kept rather than handled here, so that the view model can be put
            // right first and the same failure passed on afterwards.
            failure = std::current_exception();
        }
        if (!failure) {
            co_return;
        }
        if (self) {
            // Not as if saved: back to what is stored.
            self->localHomeOrder_.reset();
            self->localPageOrder_.reset();
            emit self->changed();
            emit self->noticeRequested(QStringLiteral("Could not save this change. Try again."),
                                       QStringLiteral("error"));
        }
        // Lets the task still end in failure, so that the tracker that runs it sees the error
        // whether or not the page is open.
        std::rethrow_exception(failure);
    }, what);
}

QList<LibrarySection> InterfaceSettingsViewModel::shownPageOrder() const
{
    // Unlike the home order, the stored page order is used as the cell gives it, with no
    // normalising step here.
    return localPageOrder_ ? *localPageOrder_ : deps_.preferences.libraryPageOrder().value();
}

void InterfaceSettingsViewModel::moveHomeSection(int from, int to)
{
    QStringList order = shownHomeOrder();
    // Both indexes must name existing rows. The row is taken out before it is put back, so the
    // last valid target is size - 1, which is the end of the shortened list.
    if (from < 0 || from >= order.size() || to < 0 || to >= order.size() || from == to) {
        return;
    }
    // With [A, B, C, D], from 0 and to 2, taking A leaves [B, C, D] and inserting at 2 gives [B,
    // C, A, D].
    const QString id = order.takeAt(from);
    order.insert(to, id);
    // Set before the signal, because listeners read homeSections() again while it is being emitted
    // and must find the new order.
    localHomeOrder_ = order;
    emit changed();
    reorderHomeSections(order);
}

void InterfaceSettingsViewModel::moveLibraryPage(int from, int to)
{
    QList<LibrarySection> order = shownPageOrder();
    if (from < 0 || from >= order.size() || to < 0 || to >= order.size() || from == to) {
        return;
    }
    // The same steps as for a home section, with the same index rule. storeLibraryPageOrder() then
    // adds the state of the Downloaded page, which shares the column.
    const LibrarySection page = order.takeAt(from);
    order.insert(to, page);
    localPageOrder_ = order;
    emit changed();
    storeLibraryPageOrder(order);
}

void InterfaceSettingsViewModel::setKeepTitleVersionVisible(bool on)
{
    // The lambda captures this pointer and plain values, never the view model, because the write
    // may finish after the page is gone. The other setters follow the same pattern.
    TarloDatabase* database = &deps_.database;
    write([database, on]() -> QCoro::Task<void> {
        AppSettingsDao& dao = database->appSettingsDao();
        co_await dao.setKeepTitleVersionVisible(on);
    }, QStringLiteral("Keep song versions visible"));
}

void InterfaceSettingsViewModel::setAutoAdvance(bool on)
{
    TarloDatabase* database = &deps_.database;
    write([database, on]() -> QCoro::Task<void> {
        AppSettingsDao& dao = database->appSettingsDao();
        co_await dao.setHomeRecommendationsAutoAdvance(on);
    }, QStringLiteral("Recommendations auto-advance"));
}

void InterfaceSettingsViewModel::setIntervalSeconds(int seconds)
{
    TarloDatabase* database = &deps_.database;
    const qint64 value = seconds;
    write([database, value]() -> QCoro::Task<void> {
        AppSettingsDao& dao = database->appSettingsDao();
        co_await dao.setHomeRecommendationsIntervalSeconds(value);
    }, QStringLiteral("Recommendations interval"));
}

// Stores the order without touching the local one. Called directly, it changes the page only once
// the stored value comes back; moveHomeSection() sets the local order first.
void InterfaceSettingsViewModel::reorderHomeSections(const QStringList& order)
{
    TarloDatabase* database = &deps_.database;
    const std::optional<QString> text = jsonList(order);
    writeShown([database, text]() -> QCoro::Task<void> {
        AppSettingsDao& dao = database->appSettingsDao();
        co_await dao.setHomeSectionOrder(text);
    }, QStringLiteral("Home section order"));
}

void InterfaceSettingsViewModel::setHomeSectionVisible(const QString& id, bool visible)
{
    // Works from the shown order, so a drop that has not been stored yet is included if the order
    // has to be saved, while the saved order is passed separately for the rules to judge.
    const HomeSectionVisibilityWrite change = homeSectionVisibilityWrite(
        deps_.homeSectionRules, shownHomeOrder(), hiddenHomeSections(), deps_.preferences.homeSectionOrder().value(), id,
        visible);
    TarloDatabase* database = &deps_.database;
    const std::optional<QString> hidden = jsonList(change.hidden);
    const std::optional<QString> order = change.order ? std::optional<QString>(jsonList(*change.order)) : std::nullopt;
    writeShown([database, hidden, order]() -> QCoro::Task<void> {
        // Together: a failure between the two must not leave the list
        // hidden with the old order.
        std::function<QCoro::Task<void>(AppSettingsDao&)> body = [hidden, order](AppSettingsDao& tx) -> QCoro::Task<void> {
            co_await tx.setHomeSectionsHidden(hidden);
            // Without an order the column stays untouched, so a section that needs only the hidden
            // list changed does not turn a default order into a saved one.
            if (order) {
                co_await tx.setHomeSectionOrder(order);
            }
        };
        // The body is a local of this coroutine, so its captures stay alive until the awaited
        // transaction has ended.
        co_await database->appSettingsDao().transaction(body);
    }, QStringLiteral("Home section visibility"));
}

void InterfaceSettingsViewModel::storeLibraryPageOrder(const QList<LibrarySection>& order)
{
    // The column holds both the order and the Downloaded marker. Writing the order alone would
    // drop the marker and make a hidden Downloaded page visible again after any move.
    const bool hideDownloaded = !deps_.preferences.showPage(LibrarySection::downloaded).value();
    TarloDatabase* database = &deps_.database;
    const std::optional<QString> text = encodeLibraryPageOrder(order, hideDownloaded);
    writeShown([database, text]() -> QCoro::Task<void> {
        AppSettingsDao& dao = database->appSettingsDao();
        co_await dao.setLibraryPageOrder(text);
    }, QStringLiteral("Library page order"));
}

void InterfaceSettingsViewModel::setLibraryPageVisible(const QString& name, bool visible)
{
    const std::optional<LibrarySection> section = sectionNamed(name);
    // A name that matches no page is ignored and nothing is written.
    if (!section) {
        return;
    }
    TarloDatabase* database = &deps_.database;
    // Downloaded has no column of its own: its visibility is the marker in the page order. The
    // whole order is written again, and writeShown() is used because a failure must also drop a
    // local order.
    if (*section == LibrarySection::downloaded) {
        const std::optional<QString> text = encodeLibraryPageOrder(shownPageOrder(), !visible);
        writeShown([database, text]() -> QCoro::Task<void> {
            AppSettingsDao& dao = database->appSettingsDao();
            co_await dao.setLibraryPageOrder(text);
        }, QStringLiteral("Downloaded page visibility"));
        return;
    }
    const LibrarySection page = *section;
    write([database, page, visible]() -> QCoro::Task<void> {
        AppSettingsDao& dao = database->appSettingsDao();
        switch (page) {
        case LibrarySection::albums:
            co_await dao.setShowAlbumsPage(visible);
            break;
        case LibrarySection::liked:
            co_await dao.setShowLikedPage(visible);
            break;
        case LibrarySection::artists:
            co_await dao.setShowArtistsPage(visible);
            break;
        case LibrarySection::genres:
            co_await dao.setShowGenresPage(visible);
            break;
        case LibrarySection::playlists:
            co_await dao.setShowPlaylistsPage(visible);
            break;
        case LibrarySection::radio:
            co_await dao.setShowRadioPage(visible);
            break;
        // Handled before this write was started; the case only keeps the switch complete.
        case LibrarySection::downloaded:
            break;
        }
    }, QStringLiteral("Library page visibility"));
}

void InterfaceSettingsViewModel::setNavbarStyle(const QString& style)
{
    TarloDatabase* database = &deps_.database;
    write([database, style]() -> QCoro::Task<void> {
        AppSettingsDao& dao = database->appSettingsDao();
        co_await dao.setDesktopNavbarStyle(style);
    }, QStringLiteral("Sidebar style"));
}

void InterfaceSettingsViewModel::setTabletMediumSidebar(bool on)
{
    TarloDatabase* database = &deps_.database;
    write([database, on]() -> QCoro::Task<void> {
        AppSettingsDao& dao = database->appSettingsDao();
        co_await dao.setTabletMediumSidebar(on);
    }, QStringLiteral("Medium-screen sidebar"));
}

void InterfaceSettingsViewModel::focusScrollDone()
{
    highlight_ = true;
    // The timer is made on first use and then reused, so its timeout is connected only once.
    if (!highlightTimer_) {
        highlightTimer_ = std::make_unique<QTimer>();
        highlightTimer_->setSingleShot(true);
        connect(highlightTimer_.get(), &QTimer::timeout, this, [this] {
            highlight_ = false;
            emit changed();
        });
    }
    // Starting a running timer begins the 2500 ms anew, so a second call prolongs the highlight
    // instead of letting the first timeout cut it short.
    highlightTimer_->start(kHighlightDuration);
    emit changed();
}

bool InterfaceSettingsViewModel::highlightTimerActive() const
{
    return highlightTimer_ && highlightTimer_->isActive();
}

void InterfaceSettingsViewModel::pageVisibilityVisible(double fraction)
{
    // Uses the set that is pending right now rather than the one gathered for the visit, so the
    // option decides on the current state whether there is still something to record.
    const QSet<SetupHighlight> pending = pendingSetupHighlightsOf(deps_.setupHighlights);
    if (!genresOption_.onVisibility(fraction, true, pending)) {
        return;
    }
    recordSetupHighlightSeen(deps_.settingsWrites, deps_.setupHighlights.service(), genresOption_);
}

} // namespace tarlo
