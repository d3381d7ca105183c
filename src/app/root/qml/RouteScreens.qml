import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The screens of a routed page other than the sign-in, chosen by its route.
// Loaded by its address from the page, so that a page showing the sign-in
// screen does not load every other screen's types.
Item {
    id: screensHost
    objectName: "routeScreens"
    required property RoutePage page

    readonly property var screens: ({
        login: "LoginScreen", initialSync: "RequiredLibraryRebuildScreen", onboarding: "OnboardingScreen",
        libraryRebuild: "RequiredLibraryRebuildScreen", home: "HomeScreen", library: "LibraryScreen",
        artist: "ArtistDetailScreen", artistTopTracks: "ArtistTopTracksPlaylistDetailScreen",
        genre: "GenreDetailScreen", album: "AlbumDetailScreen", playlist: "PlaylistDetailScreen",
        listenBrainzWeekly: "ListenBrainzWeeklyDetailScreen", trending: "TrendingDetailScreen",
        likedArtists: "LikedAllScreen", likedAlbums: "LikedAllScreen", search: "SearchScreen",
        settings: "SettingsScreen", settingsServer: "ServerSettingsScreen",
        integrations: "IntegrationsSettingsScreen", unavailableItems: "UnavailableReviewScreen",
        cache: "CacheSettingsScreen", downloads: "DownloadsScreen", equalizer: "EqualizerScreen",
        playback: "PlaybackSettingsScreen", matchFlow: "MatchFlowScreen",
        matchFlowSongSearch: "MatchFlowSongSearchScreen", sync: "SyncSettingsScreen",
        themes: "ThemesSettingsScreen", interfaceSettings: "InterfaceSettingsScreen", about: "AboutScreen",
        changelog: "ChangelogScreen", privacy: "PrivacyScreen",
        desktop: "DesktopSettingsScreen", shortcuts: "DesktopShortcutsSettingsScreen"
    })

    Loader {
        anchors.fill: parent
        sourceComponent: screensHost.page.route === "notFound" ? notFound
                       : screensHost.page.route === "initialSync" ? initialSync
                       : screensHost.page.route === "onboarding" ? onboarding
                       : screensHost.page.route === "album" ? album
                       : screensHost.page.route === "artist" ? artist
                       : screensHost.page.route === "artistTopTracks" ? artistTopTracks
                       : screensHost.page.route === "genre" ? genre
                       : screensHost.page.route === "libraryRebuild" ? libraryRebuild
                       : screensHost.page.route === "downloads" ? downloads
                       : screensHost.page.route === "integrations" ? integrations
                       : screensHost.page.route === "equalizer" ? equalizer
                       : screensHost.page.route === "library" ? library
                       : screensHost.page.route === "likedAlbums" ? likedAlbums
                       : screensHost.page.route === "likedArtists" ? likedArtists
                       : screensHost.page.route === "unavailableItems" ? unavailableItems
                       : screensHost.page.route === "playback" ? playback
                       : screensHost.page.route === "about" ? about
                       : screensHost.page.route === "privacy" ? privacy
                       : screensHost.page.route === "settingsServer" ? settingsServer
                       : screensHost.page.route === "shortcuts" ? shortcuts
                       : screensHost.page.route === "desktop" ? desktopSettings
                       : screensHost.page.route === "cache" ? cache
                       : screensHost.page.route === "settings" ? settingsHub
                       : screensHost.page.route === "sync" ? syncSettings
                       : screensHost.page.route === "interfaceSettings" ? interfaceSettings
                       : screensHost.page.route === "themes" ? themes
                       : screensHost.page.route === "search" ? search
                       : screensHost.page.route === "playlist" ? playlist
                       : screensHost.page.route === "home" ? home
                       : screensHost.page.route === "trending" ? trending
                       : screensHost.page.route === "listenBrainzWeekly" ? listenBrainzWeekly
                       : screensHost.page.route === "matchFlow" ? matchFlow
                       : screensHost.page.route === "matchFlowSongSearch" ? matchFlowSongSearch
                       : screensHost.page.route === "changelog" ? changelog
                       : named
    }

    Component {
        id: home
        HomeScreen {
            id: homeScreen
            model: HomeScreens.createHomeScreen(homeScreen)
            refreshState: HomeScreens.createHomeRefresh(model)
            indicators: AppState.playbackIndicators
            entityMenu: homeMenu
            songStatus: EntityMenuScreens.createSongStatusSource(homeScreen)
            EntityContextMenu {
                id: homeMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(homeScreen)
            }
        }
    }

    Component {
        id: trending
        TrendingDetailScreen {
            id: trendingScreen
            model: HomeScreens.createTrendingScreen(trendingScreen)
            indicators: AppState.playbackIndicators
            songStatus: EntityMenuScreens.createSongStatusSource(trendingScreen)
            entityMenu: trendingMenu
            onBack: AppState.nav.popOrGo("/")
            EntityContextMenu {
                id: trendingMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(trendingScreen)
            }
        }
    }

    Component {
        id: listenBrainzWeekly
        ListenBrainzWeeklyDetailScreen {
            id: weeklyScreen
            model: HomeScreens.createListenBrainzWeeklyScreen(weeklyScreen, screensHost.page.params)
            indicators: AppState.playbackIndicators
            songStatus: EntityMenuScreens.createSongStatusSource(weeklyScreen)
            entityMenu: weeklyMenu
            onBack: AppState.nav.popOrGo("/")
            EntityContextMenu {
                id: weeklyMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(weeklyScreen)
            }
        }
    }

    Component {
        id: playlist
        PlaylistDetailScreen {
            id: playlistScreen
            model: PlaylistScreens.createPlaylistDetailScreen(playlistScreen, screensHost.page.params)
            indicators: AppState.playbackIndicators
            songStatus: EntityMenuScreens.createSongStatusSource(playlistScreen)
            onBackToLibrary: AppState.nav.returnToLibrary()
        }
    }

    Component {
        id: matchFlow
        MatchFlowScreen {
            id: matchFlowScreen
            model: MatchFlowScreens.createMatchFlowScreen(matchFlowScreen)
            indicators: AppState.playbackIndicators
        }
    }

    Component {
        id: matchFlowSongSearch
        MatchFlowSongSearchScreen {
            id: matchFlowSongSearchScreen
            model: MatchFlowScreens.createMatchFlowSongSearchScreen(matchFlowSongSearchScreen, screensHost.page.params)
            indicators: AppState.playbackIndicators
        }
    }

    Component {
        id: search
        SearchScreen {
            id: searchScreen
            model: SearchScreens.createSearchScreen(searchScreen)
            entityMenu: searchMenu
            songStatus: EntityMenuScreens.createSongStatusSource(searchScreen)
            indicators: AppState.playbackIndicators
            EntityContextMenu {
                id: searchMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(searchScreen)
            }
        }
    }

    Component {
        id: album
        AlbumDetailScreen {
            id: albumScreen
            model: LibraryScreens.createAlbumDetailScreen(albumScreen, screensHost.page.params, screensHost.page.location)
            genreChips: LibraryScreens.createGenreChips(albumScreen)
            indicators: AppState.playbackIndicators
            entityMenu: albumMenu
            songStatus: EntityMenuScreens.createSongStatusSource(albumScreen)
            onBack: AppState.nav.popOrGo("/library")
            onOpenArtist: function(artistId, name) { LibraryScreens.openArtistPage(artistId, name) }
            onOpenLink: function(url) { LibraryScreens.openWebLink(albumScreen, url, url) }
            EntityContextMenu {
                id: albumMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(albumScreen)
            }
        }
    }

    Component {
        id: artist
        ArtistDetailScreen {
            id: artistScreen
            model: LibraryScreens.createArtistDetailScreen(artistScreen, screensHost.page.params, screensHost.page.location)
            entityMenu: artistMenu
            indicators: AppState.playbackIndicators
            songStatus: EntityMenuScreens.createSongStatusSource(artistScreen)
            onBack: AppState.nav.popOrGo("/library")
            EntityContextMenu {
                id: artistMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(artistScreen)
            }
        }
    }

    Component {
        id: artistTopTracks
        ArtistTopTracksPlaylistDetailScreen {
            id: topTracksScreen
            model: LibraryScreens.createArtistTopTracksScreen(topTracksScreen, screensHost.page.params)
            entityMenu: topTracksMenu
            indicators: AppState.playbackIndicators
            songStatus: EntityMenuScreens.createSongStatusSource(topTracksScreen)
            onBack: AppState.nav.popOrGo("/library")
            EntityContextMenu {
                id: topTracksMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(topTracksScreen)
            }
        }
    }

    Component {
        id: genre
        GenreDetailScreen {
            id: genreScreen
            model: LibraryScreens.createGenreDetailScreen(genreScreen, screensHost.page.params)
            entityMenu: genreMenu
            indicators: AppState.playbackIndicators
            songStatus: EntityMenuScreens.createSongStatusSource(genreScreen)
            onBack: AppState.nav.popOrGo("/library")
            EntityContextMenu {
                id: genreMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(genreScreen)
            }
        }
    }

    // One component per route: moving between the two makes a new screensHost.page.
    Component {
        id: initialSync
        RequiredLibraryRebuildScreen { location: screensHost.page.location }
    }

    Component {
        id: onboarding
        OnboardingScreen { location: screensHost.page.location }
    }

    Component {
        id: libraryRebuild
        RequiredLibraryRebuildScreen { location: screensHost.page.location }
    }

    Component {
        id: downloads
        DownloadsScreen {
            id: downloadsScreen
            model: DownloadsScreens.createDownloadsScreen(downloadsScreen, screensHost.page.location)
            indicators: AppState.playbackIndicators
            onBack: AppState.nav.popOrGo("/settings")
        }
    }

    Component {
        id: integrations
        IntegrationsSettingsScreen {
            id: integrationsScreen
            model: IntegrationsScreens.createIntegrationsScreen(integrationsScreen)
            onBack: AppState.nav.popOrGo("/settings")
        }
    }

    Component {
        id: equalizer
        EqualizerScreen {
            id: equalizerScreen
            model: EqualizerScreens.createEqualizerScreen(equalizerScreen)
        }
    }

    Component {
        id: library
        LibraryScreen {
            id: libraryScreen
            model: LibraryScreens.createLibraryScreen(libraryScreen)
            indicators: AppState.playbackIndicators
            entityMenu: libraryMenu
            songStatus: EntityMenuScreens.createSongStatusSource(libraryScreen)
            EntityContextMenu {
                id: libraryMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(libraryScreen)
            }
        }
    }

    Component {
        id: likedAlbums
        LikedAllScreen {
            id: likedAlbumsScreen
            model: LibraryScreens.createLikedAllScreen(likedAlbumsScreen, false)
            entityMenu: likedAlbumsScreenMenu
            onBack: AppState.nav.popOrGo("/library")
            EntityContextMenu {
                id: likedAlbumsScreenMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(likedAlbumsScreen)
            }
        }
    }

    Component {
        id: likedArtists
        LikedAllScreen {
            id: likedArtistsScreen
            model: LibraryScreens.createLikedAllScreen(likedArtistsScreen, true)
            entityMenu: likedArtistsScreenMenu
            onBack: AppState.nav.popOrGo("/library")
            EntityContextMenu {
                id: likedArtistsScreenMenu
                anchors.fill: parent
                model: EntityMenuScreens.createEntityMenu(likedArtistsScreen)
            }
        }
    }

    Component {
        id: unavailableItems
        UnavailableReviewScreen {
            id: reviewScreen
            model: LibraryScreens.createUnavailableReviewScreen(reviewScreen)
            onBack: AppState.nav.popOrGo("/settings")
        }
    }

    Component {
        id: playback
        PlaybackSettingsScreen {
            id: playbackScreen
            model: SettingsScreens.createPlaybackSettingsScreen(playbackScreen, screensHost.page.location)
            onBack: AppState.nav.popOrGo("/settings")
            onOpenMatchFlows: AppState.nav.go("/settings/playback/match-flow")
        }
    }

    Component {
        id: about
        AboutScreen {
            id: aboutScreen
            model: SettingsScreens.createAboutScreen(aboutScreen)
            onBack: AppState.nav.popOrGo("/settings")
            onOpenLocation: location => location === "/settings/about/changelog" ? ChangelogScreens.openChangelog("")
                                                                                 : AppState.nav.go(location)
            legalLinks: SettingsScreens.aboutLegalRows
            onLegalLinkActivated: link => SettingsScreens.openAboutLegalRow(link)
            licenseEntries: aboutScreen.licensesShown ? SettingsScreens.licenseEntries : []
        }
    }

    Component {
        id: changelog
        ChangelogScreen {
            id: changelogScreen
            model: ChangelogScreens.createChangelogScreen(changelogScreen, screensHost.page.location)
            onBack: AppState.nav.popOrGo("/settings/about")
        }
    }

    Component {
        id: privacy
        PrivacyScreen {
            id: privacyScreen
            model: SettingsScreens.createPrivacyScreen(privacyScreen)
            onBack: AppState.nav.popOrGo("/settings/about")
            onOpenIntegrations: AppState.nav.openSettingsPage(Routes.SettingsPage.integrations)
        }
    }

    Component {
        id: settingsServer
        ServerSettingsScreen {
            id: serverScreen
            model: SettingsScreens.createServerSettingsScreen(serverScreen)
            onBack: AppState.nav.popOrGo("/settings")
            onOpenLocation: location => AppState.router.go(location)
        }
    }

    Component {
        id: shortcuts
        DesktopShortcutsSettingsScreen {
            id: shortcutsScreen
            model: SettingsScreens.createShortcutsScreen(shortcutsScreen)
            onBack: AppState.nav.popOrGo("/settings")
        }
    }

    Component {
        id: desktopSettings
        DesktopSettingsScreen {
            id: desktopScreen
            model: SettingsScreens.createDesktopSettingsScreen(desktopScreen)
            onBack: AppState.nav.popOrGo("/settings")
        }
    }

    Component {
        id: settingsHub
        SettingsScreen {
            id: settingsScreen
            model: SettingsScreens.createSettingsScreen(settingsScreen)
        }
    }

    Component {
        id: syncSettings
        SyncSettingsScreen {
            id: syncScreen
            model: SettingsScreens.createSyncSettingsScreen(syncScreen)
            onBack: AppState.nav.popOrGo("/settings")
        }
    }

    Component {
        id: cache
        CacheSettingsScreen {
            id: cacheScreen
            model: SettingsScreens.createCacheSettingsScreen(cacheScreen)
            meteredNow: () => SettingsScreens.syncNetworkMetered()
            onBack: AppState.nav.popOrGo("/settings")
            onRebuildRequested: meteredAllowed => SettingsScreens.openLibraryRebuildForCacheReset(meteredAllowed)
        }
    }

    Component {
        id: interfaceSettings
        InterfaceSettingsScreen {
            id: interfaceScreen
            model: SettingsScreens.createInterfaceSettingsScreen(interfaceScreen, screensHost.page.location)
            onBack: AppState.nav.popOrGo("/settings")
        }
    }

    Component {
        id: themes
        ThemesSettingsScreen {
            id: themesScreen
            looks: SettingsScreens.createLooksOption(themesScreen)
            settings: SettingsScreens.createThemesSettingsScreen(themesScreen)
            looksPicker: SettingsScreens.createLooksPicker(looks)
            makeColorPanel: hint => SettingsScreens.createColorTuningPanel(themesScreen, hint)
            onBack: AppState.nav.popOrGo("/settings")
        }
    }

    Component {
        id: notFound
        RouteNotFoundScreen { onGoHome: screensHost.page.goHome() }
    }

    Component {
        id: named
        Item {
            Label {
                objectName: "screenName"
                anchors.centerIn: parent
                text: screensHost.screens[screensHost.page.route] || screensHost.page.route
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
        }
    }
}
