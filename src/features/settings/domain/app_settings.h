/*
 * Declares an immutable settings model whose members, getters, defaults and loading code all
 * expand from one macro table. Adding a row to that table is enough to have a field stored,
 * exposed and read from its column. Replacing it through copyWith needs an entry in the second
 * list as well, and writing it in the whole-settings save needs an entry in saveAllValues. Models
 * come from defaults or fromRow, and changes are made by filling a Changes and calling copyWith,
 * which returns a new model and leaves the old one as it was.
 */
#pragma once

#include "features/settings/domain/appearance_presets.h"
#include "features/settings/domain/flat_areas.h"
#include "features/settings/domain/haptics_prefs.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/player/domain/playback_preset.h"
#include "features/settings/domain/settings_enums.h"
#include "features/settings/domain/settings_row.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

using OptInt = std::optional<qint64>;
using OptText = std::optional<QString>;
using OptReal = std::optional<double>;
using OptTextList = std::optional<QStringList>;

// The one field table of the settings model: type, field, default, the
// column of app_settings it is read from, and the reader that decodes the
// stored value (see app_settings.cpp). Declared order is the model's order.
#define TARLO_APP_SETTINGS_FIELDS(X)                                                                              \
    X(OptInt, wifiMaxBitRate, std::nullopt, "wifi_max_bit_rate", readOptInt)                                      \
    X(OptText, wifiFormat, std::nullopt, "wifi_format", readOptText)                                              \
    X(OptInt, cellularMaxBitRate, 192, "cellular_max_bit_rate", readOptInt)                                       \
    X(OptText, cellularFormat, QStringLiteral("opus"), "cellular_format", readOptText)                            \
    X(bool, cachedPlaybackFirst, false, "cached_playback_first", readBool)                                        \
    X(bool, scrobbleEnabled, true, "scrobble_enabled", readBool)                                                  \
    X(bool, gaplessEnabled, true, "gapless_enabled", readBool)                                                    \
    X(bool, fastSeekingEnabled, true, "fast_seeking_enabled", readBool)                                           \
    X(bool, prefetchNextOnMobileData, true, "prefetch_next_on_mobile_data", readBool)                             \
    X(bool, skipSilenceEnabled, false, "skip_silence_enabled", readBool)                                          \
    X(bool, showAlbumsPage, true, "show_albums_page", readBool)                                                   \
    X(bool, showRadioPage, true, "show_radio_page", readBool)                                                     \
    X(bool, showPlaylistsPage, true, "show_playlists_page", readBool)                                             \
    X(bool, playlistCreateOnServer, true, "playlist_create_on_server", readBool)                                  \
    X(bool, showArtistsPage, true, "show_artists_page", readBool)                                                 \
    X(bool, showLikedPage, true, "show_liked_page", readBool)                                                     \
    X(bool, showGenresPage, true, "show_genres_page", readBool)                                                   \
    X(bool, wifiOnlyDownloads, true, "wifi_only_downloads", readBool)                                             \
    X(bool, autoDownloadStarredOnWifi, false, "auto_download_starred_on_wifi", readBool)                          \
    X(bool, customDownloadFolderEnabled, false, "custom_download_folder_enabled", readBool)                       \
    X(OptText, customDownloadFolderPath, std::nullopt, "custom_download_folder_path", readOptText)                \
    X(ThemeMode, themeMode, ThemeMode::dark, "theme_mode", readThemeMode)                                        \
    X(QString, colorStyle, QStringLiteral("neutral"), "color_style", readText)                                    \
    X(bool, oledForAuto, false, "oled_for_auto", readBool)                                                        \
    X(bool, nightScheduleEnabled, false, "night_schedule_enabled", readBool)                                      \
    X(qint64, nightScheduleStartMinutes, 1320, "night_schedule_start_minutes", readInt)                           \
    X(qint64, nightScheduleEndMinutes, 420, "night_schedule_end_minutes", readInt)                                \
    X(QString, autoThemeSource, QStringLiteral("device"), "auto_theme_source", readText)                          \
    X(qint64, autoDarkStartMinutes, 1200, "auto_dark_start_minutes", readInt)                                     \
    X(qint64, autoDarkEndMinutes, 420, "auto_dark_end_minutes", readInt)                                          \
    X(bool, autoLooksEnabled, false, "auto_looks_enabled", readBool)                                              \
    X(OptText, autoLightLookId, std::nullopt, "auto_light_look_id", readOptText)                                  \
    X(OptText, autoDarkLookId, std::nullopt, "auto_dark_look_id", readOptText)                                    \
    X(OptText, autoLooksAppliedMode, std::nullopt, "auto_looks_applied_mode", readOptText)                        \
    X(bool, flatSurfaces, false, "flat_surfaces", readBool)                                                       \
    X(FlatAreas, flatAreas, FlatAreas{}, "flat_areas", readFlatAreas)                                             \
    X(HapticsPrefs, haptics, HapticsPrefs{}, "haptics_enabled", readHaptics)                                      \
    X(qint64, colorVividness, 0, "color_vividness", readInt)                                                      \
    X(qint64, surfaceDepthDark, 0, "surface_depth_dark", readInt)                                                 \
    X(QList<AppearanceLook>, appearanceLooks, {}, "appearance_looks", readLooks)                                  \
    X(OptText, selectedAppearanceLookId, std::nullopt, "selected_appearance_look_id", readOptText)                \
    X(QList<qint64>, customColorPresets, {}, "custom_color_presets", readAccentSeeds)                             \
    X(qint64, surfaceDepthLight, 0, "surface_depth_light", readInt)                                               \
    X(qint64, surfaceTintLight, 0, "surface_tint_light", readInt)                                                 \
    X(qint64, surfaceTintDark, 0, "surface_tint_dark", readInt)                                                   \
    X(QString, controlColor, QStringLiteral("accent"), "control_color", readText)                                 \
    X(bool, albumArtShade, false, "album_art_shade", readBool)                                                    \
    X(bool, albumArtColoredShade, false, "album_art_colored_shade", readBool)                                     \
    X(OptInt, colorSchemeSeed, std::nullopt, "color_scheme_seed", readOptInt)                                     \
    X(OptText, appLocale, std::nullopt, "app_locale", readOptText)                                                \
    X(bool, crossfadeEnabled, false, "crossfade_enabled", readBool)                                               \
    X(qint64, crossfadeDurationSeconds, 5, "crossfade_duration_seconds", readInt)                                 \
    X(QString, crossfadeType, QStringLiteral("normal"), "crossfade_type", readText)                               \
    X(NowPlayingBackground, nowPlayingBackground, NowPlayingBackground::tinted, "now_playing_background",         \
      readNowPlayingBackground)                                                                                   \
    X(bool, keepTitleVersionVisible, true, "keep_title_version_visible", readBool)                                \
    X(TarloCornerStyle, cornerStyle, TarloCornerStyle::rounded, "corner_style", readCornerStyle)                  \
    X(bool, dynamicAlbumColorEnabled, false, "dynamic_album_color_enabled", readBool)                             \
    X(bool, updateCheckEnabled, true, "update_check_enabled", readBool)                                           \
    X(QString, updateChannel, QStringLiteral("stable"), "update_channel", readText)                               \
    X(qint64, syncIntervalMinutes, 60, "sync_interval_minutes", readInt)                                          \
    X(bool, backgroundSyncUnmeteredOnly, true, "background_sync_unmetered_only", readBool)                        \
    X(bool, useLrclib, true, "use_lrclib", readBool)                                                              \
    X(bool, legacyInstantMixEnabled, false, "legacy_instant_mix_enabled", readBool)                               \
    X(ReplayGainMode, replayGainMode, ReplayGainMode::smart, "replay_gain_mode", readReplayGainMode)             \
    X(ReplayGainLoudness, replayGainLoudness, ReplayGainLoudness::normal, "replay_gain_loudness",                 \
      readReplayGainLoudness)                                                                                     \
    X(double, replayGainPreamp, 0.0, "replay_gain_preamp", readReal)                                              \
    X(OptReal, replayGainUntaggedDb, std::nullopt, "replay_gain_untagged_db", readOptReal)                        \
    X(double, playbackSpeed, 1.0, "playback_speed", readReal)                                                     \
    X(double, playbackPitchSemitones, 0.0, "playback_pitch_semitones", readReal)                                  \
    X(bool, lockPitchToSpeed, false, "lock_pitch_to_speed", readBool)                                             \
    X(QList<PlaybackPreset>, playbackPresets, {}, "playback_presets", readPlaybackPresets)                        \
    X(OptText, selectedPlaybackPresetId, std::nullopt, "selected_playback_preset_id", readOptText)                \
    X(OptInt, albumGridDensity, std::nullopt, "album_grid_density", readOptInt)                                   \
    X(GridArtworkSize, gridArtworkSize, GridArtworkSize::auto_, "grid_artwork_size", readGridArtworkSize)         \
    X(bool, homeRecommendationsAutoAdvance, false, "home_recommendations_auto_advance", readBool)                 \
    X(qint64, homeRecommendationsIntervalSeconds, 8, "home_recommendations_interval_seconds", readInt)            \
    X(QString, coverArtShape, QStringLiteral("square"), "cover_art_shape", readText)                              \
    X(QString, nowPlayingArtShape, QStringLiteral("rounded"), "now_playing_art_shape", readText)                  \
    X(QString, artistCardShape, QStringLiteral("circle"), "artist_card_shape", readText)                          \
    X(ArtistViewMode, artistViewMode, ArtistViewMode::grid, "artist_view_mode", readArtistViewMode)              \
    X(bool, desktopFocusPlayerModeEnabled, false, "desktop_focus_player_mode_enabled", readBool)                  \
    X(double, desktopPlaybackVolume, 1.0, "desktop_playback_volume", readVolume)                                  \
    X(double, desktopLastAudibleVolume, 1.0, "desktop_last_audible_volume", readAudibleVolume)                    \
    X(TarloDensity, density, TarloDensity::comfortable, "home_density", readDensity)                              \
    X(OptTextList, homeSectionOrder, std::nullopt, "home_section_order", readStringList)                          \
    X(OptTextList, homeSectionsHidden, std::nullopt, "home_sections_hidden", readStringList)                      \
    X(OptTextList, libraryPageOrder, std::nullopt, "library_page_order", readStringList)                          \
    X(QString, desktopNavbarStyle, QStringLiteral("compact"), "desktop_navbar_style", readText)                   \
    X(bool, desktopNavbarAutohide, false, "desktop_navbar_autohide", readBool)                                    \
    X(bool, tabletMediumSidebar, false, "tablet_medium_sidebar", readBool)                                        \
    X(bool, queueEndStartAgain, true, "queue_end_start_again", readBool)                                          \
    X(bool, albumQueueEnabled, true, "album_queue_enabled", readBool)                                             \
    X(bool, matchFlowEnabled, false, "match_flow_enabled", readBool)                                              \
    X(bool, likedQueueEnabled, true, "liked_queue_enabled", readBool)                                             \
    X(OptText, lastFmApiKey, std::nullopt, "last_fm_api_key", readOptText)                                        \
    X(bool, lastFmScrobblingEnabled, false, "last_fm_scrobbling_enabled", readBool)                               \
    X(bool, lastFmSessionConnected, false, "last_fm_session_connected", readBool)                                 \
    X(bool, listenBrainzScrobblingEnabled, false, "listen_brainz_scrobbling_enabled", readBool)                   \
    X(bool, listenBrainzTokenValid, false, "listen_brainz_token_valid", readBool)                                 \
    X(OptText, listenBrainzUserName, std::nullopt, "listen_brainz_user_name", readOptText)                        \
    X(bool, externalIntegrationsEnabled, true, "external_integrations_enabled", readBool)                         \
    X(QString, disabledIntegrations, QStringLiteral("[]"), "disabled_integrations", readText)                     \
    X(bool, integrationsNoticeDismissed, false, "integrations_notice_dismissed", readBool)                        \
    X(QStringList, setupHighlightsSeen, {}, "setup_highlights_seen", readHighlights)                              \
    X(OptText, setupHighlightsSeenRelease, std::nullopt, "setup_highlights_seen_release", readOptText)            \
    X(OptText, setupCardDismissedRelease, std::nullopt, "setup_card_dismissed_release", readOptText)

// The fields that copyWith can replace, in declared order.
#define TARLO_APP_SETTINGS_COPYABLE(X)                                                                             \
    X(wifiMaxBitRate) X(wifiFormat) X(cellularMaxBitRate) X(cellularFormat) X(cachedPlaybackFirst)                 \
    X(scrobbleEnabled) X(gaplessEnabled) X(fastSeekingEnabled) X(prefetchNextOnMobileData) X(skipSilenceEnabled)   \
    X(wifiOnlyDownloads) X(themeMode) X(colorStyle) X(oledForAuto) X(nightScheduleEnabled)                         \
    X(nightScheduleStartMinutes) X(nightScheduleEndMinutes) X(flatSurfaces) X(flatAreas) X(colorVividness)         \
    X(surfaceDepthDark) X(appearanceLooks) X(selectedAppearanceLookId) X(surfaceDepthLight) X(surfaceTintLight)    \
    X(surfaceTintDark) X(controlColor) X(albumArtShade) X(albumArtColoredShade) X(colorSchemeSeed)                 \
    X(crossfadeEnabled) X(crossfadeDurationSeconds) X(crossfadeType) X(nowPlayingBackground) X(cornerStyle)        \
    X(replayGainMode) X(replayGainLoudness) X(replayGainPreamp) X(replayGainUntaggedDb) X(density)                 \
    X(queueEndStartAgain) X(albumQueueEnabled) X(matchFlowEnabled) X(likedQueueEnabled) X(lastFmApiKey)           \
    X(listenBrainzScrobblingEnabled) X(listenBrainzTokenValid) X(listenBrainzUserName)                            \
    X(externalIntegrationsEnabled) X(disabledIntegrations)

namespace detail {
// Picks the type that a field has inside Changes. A plain type is wrapped in an optional, so that
// none can mean "leave this field alone". For a bool field this gives three states: none keeps the
// value, while true and false each replace it.
template <typename T>
struct SettingsChangeOf {
    using type = std::optional<T>;
};
// A field that is already optional keeps its type instead of getting a second layer. For
// wifiMaxBitRate the change is an optional qint64: 320 replaces the value and none keeps it. The
// price is that none cannot also mean "empty this field", which is why Changes carries separate
// clear flags. With two layers, callers would have to tell an outer none from an inner one.
template <typename T>
struct SettingsChangeOf<std::optional<T>> {
    using type = std::optional<T>;
};
} // namespace detail

// The immutable snapshot of every setting. It has no value equality: code
// that compares settings compares single fields.
class AppSettingsModel {
public:
    // The default model; the same object every time.
    static const AppSettingsModel& defaults();

    // The model of a settings row. Never fails: a missing or malformed
    // stored value gives that field's default, with one log line.
    static AppSettingsModel fromRow(const SettingsRow& row);

// Gives each field a type alias and a getter. The alias exists because the list of copyable fields
// holds names only, so Changes looks up the type as name_t. The getter returns a reference into
// the model, valid only as long as that model lives: binding the result of
// model.copyWith(changes).colorStyle() to a reference leaves it dangling once the statement ends,
// so copy the value in such a case.
#define TARLO_SETTINGS_GETTER(Type, name, def, column, reader)                                                    \
    using name##_t = Type;                                                                                        \
    const Type& name() const { return name##_; }
    // This expansion must stay above Changes, which uses the aliases it declares. The row for
    // crossfadeDurationSeconds, for example, yields the alias crossfadeDurationSeconds_t for
    // qint64 and a getter crossfadeDurationSeconds(). A type with a comma in its template
    // arguments cannot be written directly in the table, because the preprocessor would split it
    // into two arguments; it needs an alias first.
    TARLO_APP_SETTINGS_FIELDS(TARLO_SETTINGS_GETTER)
#undef TARLO_SETTINGS_GETTER

    // Named replacements: a field given (not none) replaces the current
    // value; a clear flag empties its field and wins over a value given.
    struct Changes {
// Every replacement starts as none, so a Changes that nobody has filled yields an equal copy of
// the model. Setting gaplessEnabled to false makes the optional present with the value false, and
// copyWith then turns the setting off, because it looks at presence and not at the value.
#define TARLO_SETTINGS_CHANGE(name) detail::SettingsChangeOf<name##_t>::type name{};
        // Only names in this list become members, so trying to replace another setting, such as
        // updateChannel, through Changes is a compile error. A name added to the list must also
        // exist in the field table, since both its alias and its member come from there.
        TARLO_APP_SETTINGS_COPYABLE(TARLO_SETTINGS_CHANGE)
#undef TARLO_SETTINGS_CHANGE
        bool clearWifiBitRate = false;
        // None in wifiFormat already means "keep", so emptying the field needs this flag.
        bool clearWifiFormat = false;
        bool clearCellularBitRate = false;
        // Needed to get rid of the default too: a fresh model holds "opus" here, and only this
        // flag can turn that into none through copyWith.
        bool clearCellularFormat = false;
        // Leaves the model without a seed, which appearanceSnapshot then reports through its own
        // cleared flag.
        bool clearColorSchemeSeed = false;
        // Gives none, which is not the same as a replacement of 0.0: that one is stored as a
        // number.
        bool clearReplayGainUntaggedDb = false;
        // After this, lastFmAvailable finds no stored key in the copy. The flag also overrides a
        // key given in the same Changes.
        bool clearLastFmApiKey = false;
    };
    // Returns a full copy with the changes applied and does not modify this model, so code that
    // still holds the old one keeps seeing its values. Values are taken as given, without range
    // checks: a crossfadeDurationSeconds of -1 would be stored as -1. Callers must therefore check
    // input before they put it into Changes.
    AppSettingsModel copyWith(const Changes& changes) const;

    // The caller decides whether a Last.fm key is usable and passes the answer in; the remaining
    // inputs are this model's own switches. The policy is built anew on each call from the values
    // held now, so one obtained earlier does not follow a later copyWith and has to be requested
    // again from the new model.
    IntegrationPolicy integrationPolicy(bool lastFmKeyUsable) const;
    // hasLastFmApiKeyProvider is read only when the build carries a key.
    bool lastFmAvailable(const std::function<bool()>& hasLastFmApiKeyProvider) const;
    // Builds a new snapshot on each call, holding only the settings that describe the look of the
    // application. Both optional numbers in it, the colour seed and the album grid density, come
    // with a flag that says they are empty. That way an unset value can be told from one that was
    // simply not filled in.
    AppearanceSnapshot appearanceSnapshot() const;
    // Speed, pitch and the presets as stored, for the adjustments controller.
    SavedPlaybackAdjustments savedPlaybackAdjustments() const;
    // Returns the id of a saved look that equals the current appearance, or none when no look
    // does. Several looks can be equal, so the preferred one is tried first and list order settles
    // the rest. Without an argument the saved selection is the preferred one. The answer can
    // therefore differ from selectedAppearanceLookId, for instance after a colour was changed by
    // hand. Nothing is stored: the selection stays as it is.
    std::optional<QString> matchingAppearanceLook(const std::optional<QString>& prefer = std::nullopt) const;

    // The 44 column values the whole-settings save writes, in its order.
    SettingsColumnValues saveAllValues() const;
    // The same values of the row this model was built from, or none for the
    // default model. copyWith keeps it, so a save can tell what changed.
    const SettingsColumnValues* saveAllBaseline() const { return baseline_.get(); }

private:
    // Private, so other code cannot create a model directly and has to start from defaults,
    // fromRow or a copy of an existing model. The body is empty because each member gets its
    // default from its own initialiser below. A model made this way has no baseline, and
    // saveAllBaseline returns a null pointer for it, which callers must check before use.
    AppSettingsModel() = default;

// Each member starts with the default from the table, converted explicitly to the field's type:
// 192 becomes an OptInt that holds 192, and std::nullopt becomes an empty one. The same value
// serves twice, since fromRow hands the member's initial value to the reader as its fallback.
// Changing a default in the table therefore changes a fresh model and, for readers that use their
// fallback, also what an empty column yields.
#define TARLO_SETTINGS_MEMBER(Type, name, def, column, reader) Type name##_ = Type(def);
    // For desktopPlaybackVolume this produces a member desktopPlaybackVolume_ of type double that
    // starts at 1.0. The trailing underscore is part of the scheme: the getters, fromRow, copyWith
    // and saveAllValues all build the member name in the same way, so it cannot be changed in one
    // place alone.
    TARLO_APP_SETTINGS_FIELDS(TARLO_SETTINGS_MEMBER)
#undef TARLO_SETTINGS_MEMBER
    std::shared_ptr<const SettingsColumnValues> baseline_;
};

// The build's own Last.fm API key; this build carries none.
inline constexpr const char kBuildLastFmApiKey[] = "";

// Parsers and clamps of stored values.
double sanitizeVolume(double volume);
// Meant for a volume that must be heard: the result is above 0.001 and at most 1.0, whatever the
// input. That makes it unsuitable for the current volume, where 0.0 is a valid choice and would
// come back as 1.0. It is applied both when the row is read and when the column is saved, so a
// silent value does not survive in either direction.
double sanitizeAudibleVolume(double volume);

} // namespace tarlo
