#pragma once

#include "api/search_result3.h"
#include "database/daos/library_dao.h"

#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

// What a top-result card shows of its item.
struct TopResultView {
    QString title;
    QString subtitle;
    // None when there is no artwork to load.
    std::optional<QString> artworkId;
    bool external = false;
    QString accessibilityLabel;
    // The hero card's tint may follow the artwork's colour.
    bool tintable = false;
    bool operator==(const TopResultView&) const = default;
};

// The library's cover for an artist or album id, when the row has one.
using LibraryCoverOf = std::function<std::optional<QString>(const QString& id)>;

TopResultView topViewOf(const SearchTopResult& result, const LibraryCoverOf& artistCover = {},
                        const LibraryCoverOf& albumCover = {});

// A genre row's subtitle: "No songs"/"1 song"/"<n> songs" • "1 album"/"<n>
// albums", the numbers plain.
QString genreResultSubtitle(const GenreSummary& genre);

} // namespace tarlo
