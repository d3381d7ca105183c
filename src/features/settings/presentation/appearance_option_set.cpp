/*
 * Builds the list of appearance options a page shows, each with its highlight and, where the
 * current values call for it, a note or a disabled state. The results are computed from the
 * struct's fields on each call, so the page must fill those in first and ask again after a change.
 */
#include "features/settings/presentation/appearance_option_set.h"

namespace tarlo {

QList<AppearanceOptionEntry> AppearanceOptionSet::options(const QList<AppearanceOptionKind>& kinds) const
{
    QList<AppearanceOptionEntry> entries;
    for (AppearanceOptionKind kind : kinds) {
        // There is no default case, so compilers that check enum switches can point out a kind
        // added later without an entry.
        switch (kind) {
        case AppearanceOptionKind::oledForAuto:
            entries << AppearanceOptionEntry{QStringLiteral("OledForAutoOption"), SetupHighlight::oledForAuto};
            break;
        case AppearanceOptionKind::colorTuning:
            entries << AppearanceOptionEntry{QStringLiteral("ColorTuningOption"), SetupHighlight::colorTuning};
            break;
        case AppearanceOptionKind::nightSchedule:
            entries << AppearanceOptionEntry{QStringLiteral("NightScheduleSection"), SetupHighlight::nightSchedule};
            break;
        // One kind gives two entries, so positions in the result need not line up with `kinds`:
        // asking for flatSurfaces and density returns three entries.
        case AppearanceOptionKind::flatSurfaces:
            entries << AppearanceOptionEntry{QStringLiteral("FlatSurfacesOption"), SetupHighlight::flatSurfaces}
                    << AppearanceOptionEntry{QStringLiteral("FlatAreasOption"), SetupHighlight::flatAreas};
            break;
        case AppearanceOptionKind::cornerStyle:
            entries << AppearanceOptionEntry{QStringLiteral("CornerStyleOption"), SetupHighlight::cornerStyle};
            break;
        case AppearanceOptionKind::density:
            entries << AppearanceOptionEntry{QStringLiteral("DensityOption"), std::nullopt};
            break;
        case AppearanceOptionKind::nowPlayingBackground: {
            AppearanceOptionEntry entry{QStringLiteral("NowPlayingBackgroundOption"),
                                        SetupHighlight::nowPlayingBackground};
            // All three of pureBlack, flatSurfaces and flatAreas.nowPlaying must be on. The note
            // only explains; the entry stays enabled.
            if (pureBlack && nowPlayingBackgroundFlattened()) {
                entry.note = QStringLiteral("With OLED and Flat Surfaces, Now Playing stays black.");
            }
            entries << entry;
            break;
        }
        }
    }
    return entries;
}

AppearanceOptionEntry AppearanceOptionSet::albumArtShadeOption() const
{
    AppearanceOptionEntry entry{QStringLiteral("AlbumArtShadeOption"), SetupHighlight::albumArtShade};
    // With flatSurfaces off, flatAreas.artworkText alone does not disable the shade; both on gives
    // a disabled entry with the note.
    entry.enabled = albumArtShadeEnabled();
    if (!entry.enabled) {
        entry.note = QStringLiteral("Album titles sit below the art while Flat text over artwork is on.");
    }
    return entry;
}

} // namespace tarlo
