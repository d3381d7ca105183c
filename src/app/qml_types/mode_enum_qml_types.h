#pragma once

// The mode enumerations the views compare with, as QML namespaces: a view
// reads a member as <Namespace>.<Enumeration>.<member> (QML finds a
// lower-case member only through its enumeration's name).

#include "common_widgets/entity_menu_model.h"
#include "common_widgets/lyrics_display_state.h"
#include "common_widgets/tarlo_haptics.h"
#include "features/downloads/domain/song_download_state.h"
#include "features/downloads/presentation/downloads_screen_model.h"
#include "features/equalizer/presentation/eq_dialog_requests.h"
#include "common_widgets/preset_picker_model.h"
#include "common_widgets/remote_source_indicator.h"
#include "common_widgets/small_song_views.h"
#include "common_widgets/version_keeping_line.h"
#include "routing/desktop_shortcut_bindings.h"
#include "features/equalizer/presentation/eq_presets_panel.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/library/domain/artist_view_mode.h"
#include "features/library/domain/track_match_kind.h"
#include "features/library/presentation/album_detail_view_model.h"
#include "features/library/presentation/unavailable_review.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "features/player/domain/playback_types.h"
#include "features/player/domain/replay_gain.h"
#include "features/player/presentation/playback_adjustment_panel_model.h"
#include "features/player/presentation/playback_lyrics_content.h"
#include "features/player/presentation/queue_list_model.h"
#include "features/playlists/presentation/playlist_detail_view_model.h"
#include "features/playlists/presentation/playlists_page_model.h"
#include "features/search/presentation/search_result_lines_model.h"
#include "features/search/presentation/search_song_menu.h"
#include "features/settings/domain/flat_areas.h"
#include "features/settings/domain/settings_enums.h"
#include "features/settings/domain/setup_highlights.h"
#include "features/settings/presentation/about_links.h"
#include "features/settings/presentation/cache_settings_view_model.h"
#include "features/settings/presentation/server_settings_view_model.h"
#include "features/settings/presentation/playback_working_copy.h"
#include "features/settings/presentation/settings_screen_model.h"
#include "features/settings/presentation/update_dialog_model.h"
#include "providers/preference_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_desktop_mini_player.h"
#include "providers/radio_menu_view_model.h"
#include "routing/adaptive_context.h"
#include "routing/app_routes.h"

#include <QtQml/qqml.h>

namespace tarlo {

namespace DesktopCommandEnumsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::DesktopCommandEnums)
QML_NAMED_ELEMENT(DesktopCommandEnums)
} // namespace DesktopCommandEnumsQmlType

// How the desktop progress row lays out:
// SongViewLayouts.DesktopProgressLayout.<member>.
namespace SongViewLayoutsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::small_song_view_enums)
QML_NAMED_ELEMENT(SongViewLayouts)
} // namespace SongViewLayoutsQmlType

namespace PresetPickerActionsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::preset_picker_enums)
QML_NAMED_ELEMENT(PresetPickerActions)
} // namespace PresetPickerActionsQmlType

namespace SettingsEnumsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::SettingsEnums)
QML_NAMED_ELEMENT(SettingsEnums)
} // namespace SettingsEnumsQmlType

namespace RoutesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::RouteEnums)
QML_NAMED_ELEMENT(Routes)
} // namespace RoutesQmlType

namespace AboutLinksQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::about_link_enums)
QML_NAMED_ELEMENT(AboutLinks)
} // namespace AboutLinksQmlType

namespace ReplayGainEnumsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::replay_gain_enums)
QML_NAMED_ELEMENT(ReplayGainEnums)
} // namespace ReplayGainEnumsQmlType


namespace PlaybackAdjustmentsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::playback_adjustment_enums)
QML_NAMED_ELEMENT(PlaybackAdjustments)
} // namespace PlaybackAdjustmentsQmlType

namespace AdaptiveLayoutQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::AdaptiveEnums)
QML_NAMED_ELEMENT(AdaptiveLayout)
} // namespace AdaptiveLayoutQmlType

// The remote mark's forms and whether a cover may carry it:
// RemoteSource.RemoteSourceIndicatorVariant.<member>, ...IndicatorPolicy.<member>.
namespace RemoteSourceQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::remote_source_enums)
QML_NAMED_ELEMENT(RemoteSource)
} // namespace RemoteSourceQmlType

// What a song, album or artist menu is about and what each of its lines is:
// EntityMenus.EntityMenuKind.<member>, EntityMenus.EntityMenuLineKind.<member>.
namespace EntityMenusQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::entity_menu_view_enums)
QML_NAMED_ELEMENT(EntityMenus)
} // namespace EntityMenusQmlType

// How a title line keeps its version tail: VersionLines.VersionLineForm.<member>.
namespace VersionLinesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::version_line_enums)
QML_NAMED_ELEMENT(VersionLines)
} // namespace VersionLinesQmlType

// The streaming cache's figures: CacheSettings.CacheStatsState.<member>.
namespace CacheSettingsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::cache_settings_enums)
QML_NAMED_ELEMENT(CacheSettings)
} // namespace CacheSettingsQmlType

// The server page's details: ServerSettings.ServerSettingsState.<member>.
namespace ServerSettingsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::server_settings_enums)
QML_NAMED_ELEMENT(ServerSettings)
} // namespace ServerSettingsQmlType

// The shown song's lyrics lookup: LyricsContent.LyricsContentStatus.<member>.
namespace LyricsContentQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::lyrics_content_enums)
QML_NAMED_ELEMENT(LyricsContent)
} // namespace LyricsContentQmlType

// How serious the shell's notice is: AppNotices.AppNoticeLevel.<member>.
namespace AppNoticesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::AppNoticeLevels)
QML_NAMED_ELEMENT(AppNotices)
} // namespace AppNoticesQmlType

// A song row's playing marker: SongPlayback.SongPlaybackIndicatorState.<member>.
namespace SongPlaybackQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::song_playback_indicator_enums)
QML_NAMED_ELEMENT(SongPlayback)
} // namespace SongPlaybackQmlType

// How far a queue row's song has been read: QueueRows.QueueRowState.<member>.
namespace QueueRowsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::queue_row_enums)
QML_NAMED_ELEMENT(QueueRows)
} // namespace QueueRowsQmlType

namespace UnavailableReviewQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::unavailable_review_enums)
QML_NAMED_ELEMENT(UnavailableReview)
} // namespace UnavailableReviewQmlType

// Where an outside track's matching stands, as its row's label says:
// TrackMatch.TrackMatchLabelKind.<member>.
namespace TrackMatchQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::track_match_enums)
QML_NAMED_ELEMENT(TrackMatch)
} // namespace TrackMatchQmlType

// What an artist page's top track row offers:
// ArtistTopTrackRows.ArtistTopTrackActions.<member>.
namespace ArtistTopTrackRowsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::artist_top_track_row_enums)
QML_NAMED_ELEMENT(ArtistTopTrackRows)
} // namespace ArtistTopTrackRowsQmlType

namespace SearchLinesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::search_line_enums)
QML_NAMED_ELEMENT(SearchLines)
} // namespace SearchLinesQmlType

namespace SearchSongMenuQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::search_song_menu_enums)
QML_NAMED_ELEMENT(SearchSongMenu)
} // namespace SearchSongMenuQmlType

namespace UpdateDialogQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::update_dialog_enums)
QML_NAMED_ELEMENT(UpdateDialog)
} // namespace UpdateDialogQmlType

// The online features: a view names the feature its outside artwork
// belongs to as Integrations.IntegrationFeature.<member>.
namespace IntegrationsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::integration_enums)
QML_NAMED_ELEMENT(Integrations)
} // namespace IntegrationsQmlType

// What the lyrics view shows, as LyricsDisplayModes.LyricsDisplayMode.<member>.
namespace LyricsDisplayModesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::LyricsDisplayModes)
QML_NAMED_ELEMENT(LyricsDisplayModes)
} // namespace LyricsDisplayModesQmlType

// A song's download state, as SongDownloads.SongDownloadStatus.<member>.
namespace SongDownloadsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::song_download_enums)
QML_NAMED_ELEMENT(SongDownloads)
} // namespace SongDownloadsQmlType

// The feedback kinds a view plays through Haptics.play.
namespace HapticKindsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::haptic_enums)
QML_NAMED_ELEMENT(HapticKinds)
} // namespace HapticKindsQmlType

// The now-playing settings entries a view presses.
namespace NowPlayingSettingsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::now_playing_settings_enums)
QML_NAMED_ELEMENT(NowPlayingSettings)
} // namespace NowPlayingSettingsQmlType

namespace FlatSurfacesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::flat_area_enums)
QML_NAMED_ELEMENT(FlatSurfaces)
} // namespace FlatSurfacesQmlType

namespace PlaybackSettingsFieldsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::playback_settings_field_enums)
QML_NAMED_ELEMENT(PlaybackSettingsFields)
} // namespace PlaybackSettingsFieldsQmlType

// The options a release introduced, as views tag and report them.
namespace SetupHighlightsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::setup_highlight_enums)
QML_NAMED_ELEMENT(SetupHighlights)
} // namespace SetupHighlightsQmlType

// The Artists page's layouts, as the themes page offers them.
namespace ArtistViewsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::artist_view_enums)
QML_NAMED_ELEMENT(ArtistViews)
} // namespace ArtistViewsQmlType

// The library's pages, as a page reports its list mounted.
namespace LibrarySectionsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::library_section_enums)
QML_NAMED_ELEMENT(LibrarySections)
} // namespace LibrarySectionsQmlType

namespace RadioMenusQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::radio_menu_enums)
QML_NAMED_ELEMENT(RadioMenus)
} // namespace RadioMenusQmlType

// The settings hub's rows, as the hub opens one.
namespace SettingsHubQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::settings_hub_enums)
QML_NAMED_ELEMENT(SettingsHub)
} // namespace SettingsHubQmlType

// An editable playlist's menu actions.
// What a line of the playlists page is:
// PlaylistsPageEntries.PlaylistsPageEntryKind.<member>.
namespace PlaylistsPageEntriesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::playlists_page_entry_enums)
QML_NAMED_ELEMENT(PlaylistsPageEntries)
} // namespace PlaylistsPageEntriesQmlType

namespace PlaylistRowActionsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::playlists_page_enums)
QML_NAMED_ELEMENT(PlaylistRowActions)
} // namespace PlaylistRowActionsQmlType

// The Mini Player's menu entries and the pages and panels it opens.
namespace MiniPlayerMenuQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::mini_player_enums)
QML_NAMED_ELEMENT(MiniPlayerMenu)
} // namespace MiniPlayerMenuQmlType

// A playlist row's menu and sheet entries.
namespace PlaylistSongMenuQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::playlist_song_menu_enums)
QML_NAMED_ELEMENT(PlaylistSongMenu)
} // namespace PlaylistSongMenuQmlType

// A downloaded song's sheet actions.
namespace DownloadedTrackActionsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::downloaded_track_enums)
QML_NAMED_ELEMENT(DownloadedTrackActions)
} // namespace DownloadedTrackActionsQmlType

// An album's overflow sheet entries.
namespace AlbumSheetQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::album_sheet_enums)
QML_NAMED_ELEMENT(AlbumSheet)
} // namespace AlbumSheetQmlType

// A preset's menu actions on the equalizer screen.
namespace EqPresetActionsQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::eq_preset_action_enums)
QML_NAMED_ELEMENT(EqPresetActions)
} // namespace EqPresetActionsQmlType

// The equalizer's choice dialogs and their answers.
namespace EqChoicesQmlType {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarlo::eq_choice_enums)
QML_NAMED_ELEMENT(EqChoices)
} // namespace EqChoicesQmlType

} // namespace tarlo
