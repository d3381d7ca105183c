/*
 * Follows the library and download cells of one song, album or artist and turns their values into
 * a list model of menu lines. Opening a menu drops what the earlier one followed, takes the new
 * cells and runs recompute(), which later cell changes run again; it builds the lines and diffs
 * them into the rows. Once the item has loaded, ready() carries the request number out, and a
 * popup stops following while a sheet goes on. Choices are checked against the current lines
 * before the actions object gets them.
 */
#include "common_widgets/entity_menu_view_model.h"

#include "common/detached_task.h"
#include "utils/catalog_source.h"
#include "utils/genre_key.h"

#include <QMetaEnum>

#include <algorithm>

namespace tarlo {

// Belongs to one open menu: begin() makes a new one and release() drops it. While watched_ is
// null, recompute() does nothing. Pointers that the menu's kind does not use, or that have no
// source, stay null.
struct EntityMenuViewModel::Watched {
    std::shared_ptr<LibraryCells::SongCell> song;
    std::shared_ptr<LibraryCells::StarredCell> starred;
    std::shared_ptr<LibraryCells::RatingCell> rating;
    std::shared_ptr<ValueCell<SongDownloadState>> download;
    std::shared_ptr<LibraryCells::AlbumCell> album;
    // The album's songs, in album order, once it has loaded.
    QStringList albumSongIds;
    std::vector<std::shared_ptr<ValueCell<SongDownloadState>>> albumDownloads;
    std::shared_ptr<LibraryCells::ArtistCell> artist;
    std::vector<QMetaObject::Connection> connections;

    ~Watched()
    {
        // Cells are shared and may outlive the menu. Left connected, a cell of an earlier item
        // would go on running recompute() for the current one.
        for (const QMetaObject::Connection& connection : connections) {
            QObject::disconnect(connection);
        }
    }
};

namespace {

// A missing or blank part leaves no stray separator: "Ann" and "Blue" give "Ann · Blue", while
// "Ann" and a name of spaces give "Ann".
QString joinedNames(const std::optional<QString>& first, const std::optional<QString>& second)
{
    QStringList parts;
    for (const std::optional<QString>& part : {first, second}) {
        if (part && !part->trimmed().isEmpty()) {
            parts.append(part->trimmed());
        }
    }
    return parts.join(QStringLiteral(" · "));
}

} // namespace

EntityMenuViewModel::EntityMenuViewModel(EntityMenuSources sources, EntityMenuActions* actions, QObject* parent)
    : QAbstractListModel(parent)
    , sources_(std::move(sources))
    , actions_(actions)
{
}

// Defaulted here because unique_ptr needs the complete Watched type to delete it, and the header
// only declares that type.
EntityMenuViewModel::~EntityMenuViewModel() = default;

int EntityMenuViewModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : int(entries_.size());
}

QVariant EntityMenuViewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(entries_.size())) {
        return {};
    }
    const EntityMenuEntry& entry = entries_[size_t(index.row())];
    switch (role) {
    case ActionRole:
        return entry.action;
    case KindRole:
        return int(entry.kind);
    case KeyRole:
        return keyOf(entry);
    case Qt::DisplayRole:
    case LabelRole:
        return entry.label;
    case IconRole:
        return entry.icon;
    case SubtitleRole:
        return entry.subtitle;
    case DividerBeforeRole:
        return entry.dividerBefore;
    case EnabledRole:
        return entry.enabled;
    case DimmedRole:
        return entry.dimmed;
    case DestructiveRole:
        return entry.destructive;
    default:
        return {};
    }
}

QHash<int, QByteArray> EntityMenuViewModel::roleNames() const
{
    return {{ActionRole, "action"},   {KindRole, "kind"},
            {KeyRole, "key"},         {LabelRole, "label"},
            {IconRole, "icon"},       {SubtitleRole, "subtitle"},
            {DividerBeforeRole, "dividerBefore"}, {EnabledRole, "enabled"},
            {DimmedRole, "dimmed"},   {DestructiveRole, "destructive"}};
}

QString EntityMenuViewModel::keyOf(const EntityMenuEntry& entry) const
{
    if (entry.kind == EntityMenuEntry::Kind::rating) {
        return QStringLiteral("rating");
    }
    if (entry.kind == EntityMenuEntry::Kind::genres) {
        return QStringLiteral("genres");
    }
    // An action number has a meaning only within the enumeration of the current kind. The
    // enumerator's name is the line's identity in applyEntries() and part of its objectName in the
    // popup, so renaming an enumerator changes both. A number without a name gives an empty key.
    const QMetaEnum names = kind_ == Kind::song    ? QMetaEnum::fromType<SongContextAction>()
                            : kind_ == Kind::album ? QMetaEnum::fromType<AlbumContextAction>()
                                                   : QMetaEnum::fromType<ArtistContextAction>();
    return QString::fromLatin1(names.valueToKey(entry.action));
}

// Has to run before cells are taken, because follow() writes into the new Watched. entries_ is
// left alone on purpose of the diff: the next recompute() turns the old rows into the new ones
// without a model reset.
void EntityMenuViewModel::begin(Kind kind, const QString& id, EntityMenuForm form)
{
    watched_.reset();
    kind_ = kind;
    form_ = form;
    id_ = id;
    ++request_;
    loaded_ = false;
    song_.reset();
    album_.reset();
    artist_.reset();
    title_.clear();
    subtitle_.clear();
    watched_ = std::make_unique<Watched>();
}

void EntityMenuViewModel::follow(StateCell* cell)
{
    // The connection is kept so that markLoaded() can end it for a popup and ~Watched() for the
    // rest.
    watched_->connections.push_back(connect(cell, &StateCell::changed, this, [this] { recompute(); }));
}

void EntityMenuViewModel::openSongRow(SongsTableData song, EntityMenuForm form)
{
    begin(Kind::song, song.id, form);
    // Stored after begin(), which clears song_ and has already copied the id that this move takes
    // away.
    song_ = std::move(song);
    watchSongCells();
    recompute();
}

void EntityMenuViewModel::openSong(const QString& songId, bool popup)
{
    begin(Kind::song, songId, popup ? EntityMenuForm::popup : EntityMenuForm::sheet);
    if (sources_.library) {
        // Following the song's own cell lets a row that arrives or changes later reach
        // recompute(). openSongRow() has no such cell and keeps the row it was given.
        watched_->song = sources_.library->songById(songId);
        follow(watched_->song.get());
    }
    watchSongCells();
    recompute();
}

void EntityMenuViewModel::openSongFields(const QVariant& row, bool popup)
{
    // A value of another type leaves the present menu and its request number as they are.
    if (!row.canConvert<SongsTableData>()) {
        return;
    }
    openSongRow(row.value<SongsTableData>(), popup ? EntityMenuForm::popup : EntityMenuForm::sheet);
}

// Needs id_ and a fresh or unconnected Watched: it replaces the held cells and adds connections,
// so running it while these cells are followed would connect them twice.
void EntityMenuViewModel::watchSongCells()
{
    if (sources_.library) {
        watched_->starred = sources_.library->songStarred(id_);
        watched_->rating = sources_.library->songRating(id_);
        follow(watched_->starred.get());
        follow(watched_->rating.get());
    }
    if (sources_.songDownloadState) {
        watched_->download = sources_.songDownloadState(id_);
        follow(watched_->download.get());
    }
}

void EntityMenuViewModel::openAlbum(const QString& albumId, bool popup)
{
    begin(Kind::album, albumId, popup ? EntityMenuForm::popup : EntityMenuForm::sheet);
    if (sources_.library) {
        watched_->album = sources_.library->album(albumId);
        follow(watched_->album.get());
    }
    recompute();
}

void EntityMenuViewModel::openArtist(const QString& artistId, bool popup)
{
    begin(Kind::artist, artistId, popup ? EntityMenuForm::popup : EntityMenuForm::sheet);
    if (sources_.library) {
        watched_->artist = sources_.library->artistById(artistId);
        follow(watched_->artist.get());
    }
    recompute();
}

void EntityMenuViewModel::release()
{
    // The item and its lines stay, so choose() and rate() still work after the menu has closed;
    // only the following ends.
    watched_.reset();
}

void EntityMenuViewModel::watchAlbumSongs()
{
    // The songs' download states follow the album's current song list.
    QStringList ids;
    if (album_) {
        for (const SongsTableData& song : album_->songs) {
            ids.append(song.id);
        }
    }
    // recompute() comes through here on every album pass. Without this return, each download
    // change would connect the same cells again, and the next change would run recompute() several
    // times over. An album with no songs matches the initial empty list and ends here too.
    if (ids == watched_->albumSongIds) {
        return;
    }
    watched_->albumSongIds = ids;
    watched_->albumDownloads.clear();
    if (!sources_.songDownloadState) {
        return;
    }
    for (const QString& id : ids) {
        auto cell = sources_.songDownloadState(id);
        follow(cell.get());
        watched_->albumDownloads.push_back(std::move(cell));
    }
}

// Reads the held cells at the time of the call, connected or not. A popup that has stopped
// following therefore still gets the present star and rating here, although its lines stay as they
// were. After release() the cells are gone, and the liked state falls back to the row's star.
SongMenuInput EntityMenuViewModel::songInput() const
{
    SongMenuInput input;
    input.id = id_;
    input.albumPage = albumSongs_;
    if (song_) {
        input.albumId = song_->albumId;
        input.artistId = song_->artistId;
        input.isExternal = song_->isExternal;
        input.serverDeletedAt = song_->serverDeletedAt;
        input.genres = song_->genres;
        input.rowStarred = song_->starred.has_value();
    }
    if (watched_ && watched_->starred) {
        input.starredLoaded = watched_->starred->state().value;
    }
    // The value is an optional within an optional: the outer one tells whether the cell has a
    // value, the inner one whether that value is a rating. Both have to be set before the double
    // dereference.
    if (watched_ && watched_->rating && watched_->rating->state().value && *watched_->rating->state().value) {
        input.rating = int(clampSongRating(int(**watched_->rating->state().value)));
    }
    if (watched_ && watched_->download) {
        input.download = watched_->download->value();
    }
    return input;
}

SongMenuState EntityMenuViewModel::songState() const
{
    return songMenuState(songInput());
}

QStringList EntityMenuViewModel::genres() const
{
    // showsGenres is true only when the song's genres are set and not empty, which is what makes
    // the dereference below valid.
    if (kind_ != Kind::song || !song_ || !songState().showsGenres) {
        return {};
    }
    return *song_->genres;
}

void EntityMenuViewModel::setGenreChipsModel(GenreChipsModel* chips)
{
    chips_ = chips;
    if (!chips) {
        return;
    }
    chips->setGenres(genres());
    // With chips as the context object, the connection ends when chips is destroyed, so the
    // captured pointer is not used after that. The comparison keeps a change of the heart, for
    // example, from setting the same genres again.
    connect(this, &EntityMenuViewModel::changed, chips, [this, chips] {
        if (chips->genres() != genres()) {
            chips->setGenres(genres());
        }
    });
}

QList<GenreChip> EntityMenuViewModel::genreChips() const
{
    return genreChipsOf(genres());
}

void EntityMenuViewModel::recompute()
{
    if (!watched_) {
        return;
    }
    bool nowLoaded = false;
    std::vector<EntityMenuEntry> entries;
    switch (kind_) {
    case Kind::song:
        // The song is replaced only when its cell is not loading, so a reload keeps the last song
        // and its lines in view. value_or folds "no value" and "no such song" into an empty song_,
        // for which the line list stays empty.
        if (watched_->song && !watched_->song->state().loading) {
            song_ = watched_->song->state().value.value_or(std::nullopt);
        }
        // A row handed in counts as loaded at once. A cell that finished without finding a song
        // counts as well, so ready() is still emitted for it.
        nowLoaded = song_.has_value() || (watched_->song && !watched_->song->state().loading);
        if (song_) {
            title_ = song_->title;
            subtitle_ = joinedNames(song_->artistName, song_->albumName);
            entries = songMenuEntries(songInput(), form_);
        }
        break;
    case Kind::album: {
        // Without a cell there is nothing to wait for, so the menu counts as loaded.
        nowLoaded = !watched_->album || !watched_->album->state().loading;
        album_ = watched_->album ? watched_->album->state().value.value_or(std::nullopt) : std::nullopt;
        // Belongs between setting album_ and reading the states: it brings albumDownloads into
        // line with the album's current songs.
        watchAlbumSongs();
        AlbumMenuInput input;
        input.loaded = album_.has_value();
        input.starred = album_ && album_->album.starred.has_value();
        input.songCount = album_ ? int(album_->songs.size()) : 0;
        for (const auto& cell : watched_->albumDownloads) {
            input.songDownloads.push_back(cell->value());
        }
        title_ = album_ ? album_->album.name : QString();
        subtitle_ = album_ ? album_->album.artistName.value_or(QString()) : QString();
        entries = albumMenuEntries(input);
        break;
    }
    case Kind::artist: {
        nowLoaded = !watched_->artist || !watched_->artist->state().loading;
        artist_ = watched_->artist ? watched_->artist->state().value.value_or(std::nullopt) : std::nullopt;
        title_ = artist_ ? artist_->name : QString();
        entries = artistMenuEntries(artist_ && artist_->starred.has_value(), form_);
        break;
    }
    case Kind::none:
        break;
    }
    // The rows change before the signals go out, so a handler of changed() or ready() already
    // finds the new lines.
    applyEntries(std::move(entries));
    emit changed();
    // Only the first loaded pass of a request gets through, so ready() comes at most once per
    // request.
    if (nowLoaded && !loaded_) {
        markLoaded();
    }
}

void EntityMenuViewModel::markLoaded()
{
    loaded_ = true;
    // Copied before changed() goes out: a handler may open another menu and raise request_, and
    // ready() should still name the request that loaded.
    const int request = request_;
    // watched_ is tested because a handler of the changed() emitted in recompute() may have called
    // release().
    if (form_ == EntityMenuForm::popup && watched_) {
        // The popup shows what it read once: its lines stop following.
        for (const QMetaObject::Connection& connection : watched_->connections) {
            disconnect(connection);
        }
        watched_->connections.clear();
    }
    emit changed();
    emit ready(request);
}

void EntityMenuViewModel::applyEntries(std::vector<EntityMenuEntry> next)
{
    // A keyed diff: lines keep their rows, so a delegate is never rebuilt
    // for a change of its own text.
    std::vector<QString> nextKeys;
    for (const EntityMenuEntry& entry : next) {
        nextKeys.push_back(keyOf(entry));
    }
    // Runs from the end, so that a removal does not shift the rows still to be checked.
    for (int row = int(entries_.size()) - 1; row >= 0; --row) {
        if (std::find(nextKeys.begin(), nextKeys.end(), keyOf(entries_[size_t(row)])) == nextKeys.end()) {
            beginRemoveRows({}, row, row);
            entries_.erase(entries_.begin() + row);
            endRemoveRows();
        }
    }
    // Before each step, the rows above i already match next. With rows A, B, C and next C, A, the
    // loop above removes B; at i = 0, C is found at 1 and moved to 0; at i = 1, A is already in
    // place. Keys are unique within a menu, so no surplus rows remain at the end.
    for (int i = 0; i < int(next.size()); ++i) {
        int found = -1;
        for (int j = i; j < int(entries_.size()); ++j) {
            if (keyOf(entries_[size_t(j)]) == nextKeys[size_t(i)]) {
                found = j;
                break;
            }
        }
        if (found < 0) {
            beginInsertRows({}, i, i);
            entries_.insert(entries_.begin() + i, next[size_t(i)]);
            endInsertRows();
            continue;
        }
        if (found != i) {
            // The search began at i, so found is greater than i here and the move goes upwards.
            // That makes i the right destination, since beginMoveRows() counts positions as they
            // are before the move.
            beginMoveRows({}, found, found, {}, i);
            EntityMenuEntry moved = entries_[size_t(found)];
            entries_.erase(entries_.begin() + found);
            entries_.insert(entries_.begin() + i, moved);
            endMoveRows();
        }
        if (!(entries_[size_t(i)] == next[size_t(i)])) {
            entries_[size_t(i)] = next[size_t(i)];
            emit dataChanged(index(i), index(i));
        }
    }
}

bool EntityMenuViewModel::closesSheet(int action) const
{
    if (kind_ != Kind::song) {
        return true;
    }
    if (action == int(SongContextAction::toggleLike)) {
        return false;
    }
    // This matches the sheet's dimmed Download line, which can be chosen although the song is
    // unavailable.
    return !(action == int(SongContextAction::download) && songState().unavailable);
}

void EntityMenuViewModel::choose(QObject* caller, int action)
{
    // Looking the action up in the current lines drops a choice whose line has gone or been
    // disabled since it was shown. A dimmed line passes. The kind is compared too, because the
    // genre and rating rows share the action -1.
    const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const EntityMenuEntry& e) {
        return e.kind == EntityMenuEntry::Kind::action && e.action == action;
    });
    if (!actions_ || !caller || entry == entries_.end() || !entry->enabled) {
        return;
    }
    switch (kind_) {
    case Kind::song:
        if (song_ && playsSongsInPlace_ && SongContextAction(action) == SongContextAction::playNow) {
            emit playNowChosen(song_->id);
        } else if (song_) {
            actions_->runSong(caller, *song_, SongContextAction(action));
        }
        break;
    case Kind::album:
        // The id goes along separately because the album may not have loaded; it is then passed as
        // nullopt with an empty song list.
        actions_->runAlbum(caller, id_, album_ ? std::optional(album_->album) : std::nullopt,
                           album_ ? album_->songs : QList<SongsTableData>{},
                           album_ && album_->album.starred.has_value(), AlbumContextAction(action), form_);
        break;
    case Kind::artist:
        actions_->runArtist(caller, id_, artist_ ? std::optional(artist_->name) : std::nullopt,
                            artist_ && artist_->starred.has_value(), ArtistContextAction(action));
        break;
    case Kind::none:
        break;
    }
}

void EntityMenuViewModel::rate(QObject* caller, int star)
{
    if (actions_ && caller && kind_ == Kind::song && song_) {
        // star is the star that was tapped, not yet the new rating, so the current rating goes
        // with it. The dialog's path passes none.
        const SongMenuInput input = songInput();
        actions_->runRating(caller, *song_, input.rating, star);
    }
}

void EntityMenuViewModel::tapRatingRow(QObject* caller)
{
    if (actions_ && kind_ == Kind::song && song_) {
        actions_->ratingRowTapped(caller, *song_);
    }
}

bool EntityMenuViewModel::opensRatingDialog(int action)
{
    if (kind_ != Kind::song || action != int(SongContextAction::rate) || !song_ || !watched_) {
        return false;
    }
    if (watched_->connections.empty()) {
        // The popup stopped following when it loaded; the dialog's stars
        // do, from what the cells hold now.
        watchSongCells();
        // loaded_ is already true, so this pass does not reach markLoaded(), which would end the
        // new connections at once.
        recompute();
    }
    return true;
}

void EntityMenuViewModel::rateFromDialog(QObject* caller, int rating)
{
    if (!actions_ || !caller || kind_ != Kind::song || !song_) {
        return;
    }
    // request_ and the song are copied now, because another menu may open before the write has
    // ended.
    launchDetached(writeDialogRating(caller, *song_, rating, request_), QStringLiteral("Song rating dialog"));
}

QCoro::Task<void> EntityMenuViewModel::writeDialogRating(QPointer<QObject> caller, SongsTableData song, int rating,
                                                        int request)
{
    // The view model may be destroyed while the write is awaited. The guard shows this afterwards,
    // before the signal is emitted on it.
    const QPointer<EntityMenuViewModel> guard(this);
    const QPointer<EntityMenuActions> actions(actions_);
    bool ok = false;
    try {
        // The dialog's widget hands the new value: no current one to clear.
        co_await actions->rateSong(caller, std::move(song), std::nullopt, rating);
        // Reached only when rateSong() did not throw; otherwise ok stays false and ratingWritten
        // still reports the end of the write.
        ok = true;
    } catch (...) {
        // rateSong told the user.
    }
    if (guard) {
        emit ratingWritten(request, ok);
    }
}

QString EntityMenuViewModel::artistName() const
{
    return kind_ == Kind::song && song_ && song_->artistName ? *song_->artistName : QString();
}

QString EntityMenuViewModel::albumName() const
{
    return kind_ == Kind::song && song_ && song_->albumName ? *song_->albumName : QString();
}

QVariantList EntityMenuViewModel::popupEntries() const
{
    QVariantList lines;
    for (const EntityMenuEntry& entry : entries_) {
        // A divider becomes a line of its own here, and one that would open the menu is left out.
        if (entry.dividerBefore && !lines.isEmpty()) {
            lines.append(QVariantMap{{QStringLiteral("divider"), true}});
        }
        if (entry.kind == EntityMenuEntry::Kind::rating) {
            continue;
        }
        // The key makes the objectName: the song's playNow line becomes "entityMenu-playNow".
        QVariantMap line{{QStringLiteral("text"), entry.label},
                         {QStringLiteral("value"), entry.action},
                         {QStringLiteral("icon"), entry.icon},
                         {QStringLiteral("objectName"), QStringLiteral("entityMenu-") + keyOf(entry)},
                         {QStringLiteral("enabled"), entry.enabled},
                         {QStringLiteral("dimmed"), entry.dimmed},
                         {QStringLiteral("destructive"), entry.destructive}};
        if (entry.kind == EntityMenuEntry::Kind::genres) {
            // Not a choice: the song's genres on one line at the top.
            line.insert(QStringLiteral("text"), genres().join(QStringLiteral(" · ")));
            line.insert(QStringLiteral("enabled"), false);
            // Shown as chips that open their genre where the menu has them.
            if (chips_) {
                // Added beside the joined text, which stays in the line. chips_ turns null when
                // the chips model is destroyed, and the line then carries the text alone.
                line.insert(QStringLiteral("genreChips"), QVariant::fromValue<QObject*>(chips_.data()));
            }
        }
        lines.append(line);
    }
    return lines;
}

} // namespace tarlo
