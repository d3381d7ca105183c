/*
 * Builds chips from genre names and routes a tap either to the genre page or to a notice. Chips
 * are computed on each read from the stored names, so there is no second list to keep in step.
 */
#include "common_widgets/genre_chips_model.h"

#include "common_widgets/app_notices.h"
#include "utils/genre_key.h"

#include <QVariantMap>

namespace tarlo {

GenreChipsModel::GenreChipsModel(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
}

void GenreChipsModel::setGenres(const QStringList& genres)
{
    if (genres_ != genres) {
        genres_ = genres;
        emit changed();
    }
}

QList<GenreChip> genreChipsOf(const QStringList& genres)
{
    QList<GenreChip> chips;
    chips.reserve(genres.size());
    for (const QString& genre : genres) {
        chips.append({genre, genreKeyOf(genre)});
    }
    return chips;
}

QList<GenreChip> GenreChipsModel::chips() const
{
    return genreChipsOf(genres_);
}

void GenreChipsModel::tap(const QString& genre)
{
    // Asked at each tap, so a setting changed while the page is open takes effect at once.
    if (inputs_.showGenresPage()) {
        inputs_.openGenre(genreKeyOf(genre));
        return;
    }
    showAppNotice(inputs_.notices, QStringLiteral("Genre page disabled"), AppNoticeLevel::info, kDisabledNoticeDuration,
                  QStringLiteral("Show"), inputs_.openLibraryPagesSettings);
}

} // namespace tarlo
