#pragma once

#include "features/downloads/domain/song_download_state.h"
#include "features/library/domain/entity_context_action.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarlo {

// One line of a menu. `action` is the enumeration's number; a line of its
// own kind (the song's rating row, the genre chips) carries none.
struct EntityMenuEntry {
    using Kind = EntityMenuLineKind;
    Kind kind = Kind::action;
    int action = -1;
    QString label;
    QString icon;
    QString subtitle;
    bool dividerBefore = false;
    // A disabled line is drawn dimmed and cannot be chosen.
    bool enabled = true;
    // Drawn dimmed but still chosen, so that the choice can explain why it
    // does nothing (remote songs).
    bool dimmed = false;
    bool destructive = false;
    bool operator==(const EntityMenuEntry&) const = default;
};

struct SongMenuInput {
    QString id;
    std::optional<QString> albumId;
    std::optional<QString> artistId;
    bool isExternal = false;
    std::optional<QDateTime> serverDeletedAt;
    std::optional<QStringList> genres;
    // The loaded starred value; none while the cell loads.
    std::optional<bool> starredLoaded;
    bool rowStarred = false;
    std::optional<int> rating;
    SongDownloadState download;
    // A track of the album page: the page shows the genres and is the
    // album, so neither is offered; the popup rates too, and the sheet
    // offers Download whatever the download is doing.
    bool albumPage = false;
};

struct SongMenuState {
    bool liked = false;
    bool unavailable = false;
    bool canDownload = false;
    bool downloaded = false;
    bool showsGenres = false;
    int rating = 0;
};

SongMenuState songMenuState(const SongMenuInput& input);
std::vector<EntityMenuEntry> songMenuEntries(const SongMenuInput& input, EntityMenuForm form);

struct AlbumMenuInput {
    // None while the album loads or when no album has that id.
    bool loaded = false;
    bool starred = false;
    int songCount = 0;
    // Each song's download state, in album order.
    std::vector<SongDownloadState> songDownloads;
};

bool albumAllDownloaded(const AlbumMenuInput& input);
std::vector<EntityMenuEntry> albumMenuEntries(const AlbumMenuInput& input);
std::vector<EntityMenuEntry> artistMenuEntries(bool liked, EntityMenuForm form);

} // namespace tarlo
