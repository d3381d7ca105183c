/*
 * Turns the saved section order and hidden list into lists that hold known ids without duplicates.
 * defaultOrder is the reference for both: it decides which ids are known and where missing ones
 * go. normalizeHidden also uses legacyIds and both saved lists to tell new sections from ones the
 * user has met. rules() offers the same two functions through the settings interface.
 */
#include "features/home/domain/home_section_ids.h"

#include <QSet>

namespace tarlo::HomeSectionIds {

const QStringList& defaultOrder()
{
    static const QStringList ids{
        QLatin1String(kRandomAlbums),   QLatin1String(kNewReleases),          QLatin1String(kRecentlyLikedAlbums),
        QLatin1String(kLikedTracks),    QLatin1String(kRecentlyAdded),        QLatin1String(kRandomAlbumList),
        QLatin1String(kRecentlyPlayed), QLatin1String(kMostPlayed),           QLatin1String(kRecentlyPlayedTracks),
        QLatin1String(kFrequentAlbums),
    };
    return ids;
}

const QStringList& defaultHidden()
{
    static const QStringList ids{QLatin1String(kRandomAlbumList), QLatin1String(kRecentlyPlayedTracks),
                                 QLatin1String(kFrequentAlbums)};
    return ids;
}

const QStringList& legacyIds()
{
    static const QStringList ids{
        QLatin1String(kRecentlyLikedAlbums), QLatin1String(kLikedTracks), QLatin1String(kRecentlyAdded),
        QLatin1String(kRecentlyPlayed),      QLatin1String(kRandomAlbums), QLatin1String(kMostPlayed),
        QLatin1String(kRecentlyPlayedTracks), QLatin1String(kFrequentAlbums), QStringLiteral("quick_actions"),
    };
    return ids;
}

QStringList normalizeOrder(const std::optional<QStringList>& savedOrder)
{
    const QStringList& known = defaultOrder();
    if (!savedOrder) {
        return known;
    }
    QStringList result;
    for (const QString& id : *savedOrder) {
        if (known.contains(id) && !result.contains(id)) {
            result.append(id);
        }
    }
    // Walking in default order means the direct predecessor is already placed, so insertAt stays 0
    // just for the first id. Saved most_played, random_albums becomes most_played,
    // recently_played_tracks, frequent_albums, random_albums, new_releases and so on.
    for (qsizetype position = 0; position < known.size(); ++position) {
        const QString& id = known.at(position);
        if (result.contains(id)) {
            continue;
        }
        qsizetype insertAt = 0;
        for (qsizetype before = position - 1; before >= 0; --before) {
            const qsizetype found = result.indexOf(known.at(before));
            if (found >= 0) {
                insertAt = found + 1;
                break;
            }
        }
        result.insert(insertAt, id);
    }
    return result;
}

QStringList normalizeHidden(const std::optional<QStringList>& savedHidden,
                            const std::optional<QStringList>& savedOrder)
{
    // No saved list differs from an empty one: here the defaults apply unchanged.
    if (!savedHidden) {
        return defaultHidden();
    }
    // random_album_list is hidden by default but not a legacy id, so an empty saved hidden list
    // without a saved order yields it; a saved order that names it yields an empty list.
    QSet<QString> seen(legacyIds().cbegin(), legacyIds().cend());
    if (savedOrder) {
        seen.unite(QSet<QString>(savedOrder->cbegin(), savedOrder->cend()));
    }
    seen.unite(QSet<QString>(savedHidden->cbegin(), savedHidden->cend()));

    const QStringList& known = defaultOrder();
    QStringList result;
    for (const QString& id : *savedHidden) {
        if (known.contains(id) && !result.contains(id)) {
            result.append(id);
        }
    }
    for (const QString& id : defaultHidden()) {
        if (!seen.contains(id) && !result.contains(id)) {
            result.append(id);
        }
    }
    return result;
}

const HomeSectionRules& rules()
{
    struct Rules final : HomeSectionRules {
        QStringList normalizeOrder(const std::optional<QStringList>& savedOrder) const override
        {
            // The qualifier matters: a bare normalizeOrder would find this member and call itself
            // without end.
            return HomeSectionIds::normalizeOrder(savedOrder);
        }
        QStringList normalizeHidden(const std::optional<QStringList>& savedHidden,
                                    const std::optional<QStringList>& savedOrder) const override
        {
            return HomeSectionIds::normalizeHidden(savedHidden, savedOrder);
        }
    };
    // Static, so the returned reference outlives the call.
    static const Rules rules;
    return rules;
}

} // namespace tarlo::HomeSectionIds
