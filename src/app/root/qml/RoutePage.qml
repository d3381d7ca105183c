import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// One routed page. The screens arrive with their own issues; until then a
// page names its screen. The error page is the not-found screen, "/login"
// the sign-in screen, "/initial-sync" and "/library-rebuild" the rebuild
// screen.
Rectangle {
    id: page
    objectName: route + "Page"
    property string route: ""
    property string pageKey: ""
    property string identityKey: ""
    property string pageKind: "plain"
    property string location: ""
    property var params: ({})
    signal goHome()

    color: Theme.colors.pageBackground

    readonly property var screens: ({
        login: "LoginScreen", initialSync: "RequiredLibraryRebuildScreen", onboarding: "OnboardingScreen",
        libraryRebuild: "RequiredLibraryRebuildScreen", home: "HomeScreen", library: "LibraryScreen",
        artist: "ArtistDetailScreen", artistTopTracks: "ArtistTopTracksPlaylistDetailScreen",
        genre: "GenreDetailScreen", album: "AlbumDetailScreen", playlist: "PlaylistDetailScreen",
        listenBrainzWeekly: "ListenBrainzWeeklyDetailScreen", trending: "TrendingDetailScreen",
        likedArtists: "LikedArtistsAllScreen", likedAlbums: "LikedAlbumsAllScreen", search: "SearchScreen",
        settings: "SettingsScreen", settingsServer: "ServerSettingsScreen",
        integrations: "IntegrationsSettingsScreen", unavailableItems: "UnavailableReviewScreen",
        cache: "CacheSettingsScreen", downloads: "DownloadsScreen", equalizer: "EqualizerScreen",
        playback: "PlaybackSettingsScreen", matchFlow: "MatchFlowScreen",
        matchFlowSongSearch: "MatchFlowSongSearchScreen", sync: "SyncSettingsScreen",
        themes: "ThemesSettingsScreen", interfaceSettings: "InterfaceSettingsScreen", about: "AboutScreen",
        changelog: "ChangelogScreen", privacy: "PrivacyScreen", haptics: "HapticsSettingsScreen",
        desktop: "DesktopSettingsScreen", shortcuts: "DesktopShortcutsSettingsScreen"
    })

    Loader {
        anchors.fill: parent
        sourceComponent: page.route === "notFound" ? notFound
                       : page.route === "login" ? login
                       : page.route === "initialSync" ? initialSync
                       : page.route === "onboarding" ? onboarding
                       : page.route === "album" ? album
                       : page.route === "artist" ? artist
                       : page.route === "artistTopTracks" ? artistTopTracks
                       : page.route === "genre" ? genre
                       : page.route === "libraryRebuild" ? libraryRebuild
                       : page.route === "downloads" ? downloads
                       : page.route === "integrations" ? integrations
                       : page.route === "equalizer" ? equalizer
                       : page.route === "library" ? library
                       : page.route === "likedAlbums" ? likedAlbums
                       : page.route === "likedArtists" ? likedArtists
                       : page.route === "unavailableItems" ? unavailableItems
                       : page.route === "playback" ? playback
                       : page.route === "about" ? about
                       : page.route === "privacy" ? privacy
                       : page.route === "settingsServer" ? settingsServer
                       : page.route === "shortcuts" ? shortcuts
                       : page.route === "desktop" ? desktopSettings
                       : page.route === "cache" ? cache
                       : page.route === "settings" ? settingsHub
                       : page.route === "sync" ? syncSettings
                       : page.route === "interfaceSettings" ? interfaceSettings
                       : page.route === "themes" ? themes
                       : page.route === "search" ? search
                       : page.route === "playlist" ? playlist
                       : page.route === "home" ? home
                       : page.route === "trending" ? trending
                       : page.route === "listenBrainzWeekly" ? listenBrainzWeekly
                       : page.route === "matchFlow" ? matchFlow
                       : page.route === "matchFlowSongSearch" ? matchFlowSongSearch
                       : page.route === "changelog" ? changelog
                       : named
    }

    Component {
        id: login
        LoginScreen {}
    }

    Component {
        id: home
        HomeScreen {
            id: homeScreen
            model: appState.createHomeScreen(homeScreen)
            refreshState: appState.createHomeRefresh(model)
            indicators: appState.playbackIndicators
            entityMenu: homeMenu
            songStatus: appState.createSongStatusSource(homeScreen)
            EntityContextMenu {
                id: homeMenu
                anchors.fill: parent
                model: appState.createEntityMenu(homeScreen)
            }
        }
    }

    Component {
        id: trending
        TrendingDetailScreen {
            id: trendingScreen
            model: appState.createTrendingScreen(trendingScreen)
            indicators: appState.playbackIndicators
            songStatus: appState.createSongStatusSource(trendingScreen)
            entityMenu: trendingMenu
            onBack: appState.popOrGo("/")
            EntityContextMenu {
                id: trendingMenu
                anchors.fill: parent
                model: appState.createEntityMenu(trendingScreen)
            }
        }
    }

    Component {
        id: listenBrainzWeekly
        ListenBrainzWeeklyDetailScreen {
            id: weeklyScreen
            model: appState.createListenBrainzWeeklyScreen(weeklyScreen, page.params)
            indicators: appState.playbackIndicators
            songStatus: appState.createSongStatusSource(weeklyScreen)
            entityMenu: weeklyMenu
            onBack: appState.popOrGo("/")
            EntityContextMenu {
                id: weeklyMenu
                anchors.fill: parent
                model: appState.createEntityMenu(weeklyScreen)
            }
        }
    }

    Component {
        id: playlist
        PlaylistDetailScreen {
            id: playlistScreen
            model: appState.createPlaylistDetailScreen(playlistScreen, page.params)
            indicators: appState.playbackIndicators
            songStatus: appState.createSongStatusSource(playlistScreen)
            onBackToLibrary: appState.popOrGo("/library")
        }
    }

    Component {
        id: matchFlow
        MatchFlowScreen {
            id: matchFlowScreen
            model: appState.createMatchFlowScreen(matchFlowScreen)
            indicators: appState.playbackIndicators
        }
    }

    Component {
        id: matchFlowSongSearch
        MatchFlowSongSearchScreen {
            id: matchFlowSongSearchScreen
            model: appState.createMatchFlowSongSearchScreen(matchFlowSongSearchScreen, page.params)
            indicators: appState.playbackIndicators
        }
    }

    Component {
        id: search
        SearchScreen {
            id: searchScreen
            model: appState.createSearchScreen(searchScreen)
            entityMenu: searchMenu
            songStatus: appState.createSongStatusSource(searchScreen)
            indicators: appState.playbackIndicators
            EntityContextMenu {
                id: searchMenu
                anchors.fill: parent
                model: appState.createEntityMenu(searchScreen)
            }
        }
    }

    Component {
        id: album
        AlbumDetailScreen {
            id: albumScreen
            model: appState.createAlbumDetailScreen(albumScreen, page.params, page.location)
            genreChips: appState.createGenreChips(albumScreen)
            indicators: appState.playbackIndicators
            entityMenu: albumMenu
            songStatus: appState.createSongStatusSource(albumScreen)
            onBack: appState.popOrGo("/library")
            onOpenArtist: function(artistId, name) { appState.openArtistPage(artistId, name) }
            onOpenLink: function(url) { appState.openWebLink(albumScreen, url, url) }
            EntityContextMenu {
                id: albumMenu
                anchors.fill: parent
                model: appState.createEntityMenu(albumScreen)
            }
        }
    }

    Component {
        id: artist
        ArtistDetailScreen {
            id: artistScreen
            model: appState.createArtistDetailScreen(artistScreen, page.params, page.location)
            entityMenu: artistMenu
            indicators: appState.playbackIndicators
            songStatus: appState.createSongStatusSource(artistScreen)
            onBack: appState.popOrGo("/library")
            EntityContextMenu {
                id: artistMenu
                anchors.fill: parent
                model: appState.createEntityMenu(artistScreen)
            }
        }
    }

    Component {
        id: artistTopTracks
        ArtistTopTracksPlaylistDetailScreen {
            id: topTracksScreen
            model: appState.createArtistTopTracksScreen(topTracksScreen, page.params)
            entityMenu: topTracksMenu
            indicators: appState.playbackIndicators
            songStatus: appState.createSongStatusSource(topTracksScreen)
            onBack: appState.popOrGo("/library")
            EntityContextMenu {
                id: topTracksMenu
                anchors.fill: parent
                model: appState.createEntityMenu(topTracksScreen)
            }
        }
    }

    Component {
        id: genre
        GenreDetailScreen {
            id: genreScreen
            model: appState.createGenreDetailScreen(genreScreen, page.params)
            entityMenu: genreMenu
            indicators: appState.playbackIndicators
            songStatus: appState.createSongStatusSource(genreScreen)
            onBack: appState.popOrGo("/library")
            EntityContextMenu {
                id: genreMenu
                anchors.fill: parent
                model: appState.createEntityMenu(genreScreen)
            }
        }
    }

    // One component per route: moving between the two makes a new page.
    Component {
        id: initialSync
        RequiredLibraryRebuildScreen { location: page.location }
    }

    Component {
        id: onboarding
        OnboardingScreen { location: page.location }
    }

    Component {
        id: libraryRebuild
        RequiredLibraryRebuildScreen { location: page.location }
    }

    Component {
        id: downloads
        DownloadsScreen {
            id: downloadsScreen
            model: appState.createDownloadsScreen(downloadsScreen, page.location)
            indicators: appState.playbackIndicators
            onBack: appState.popOrGo("/settings")
        }
    }

    Component {
        id: integrations
        IntegrationsSettingsScreen {
            id: integrationsScreen
            model: appState.createIntegrationsScreen(integrationsScreen)
            onBack: appState.popOrGo("/settings")
        }
    }

    Component {
        id: equalizer
        EqualizerScreen {
            id: equalizerScreen
            model: appState.createEqualizerScreen(equalizerScreen)
        }
    }

    Component {
        id: library
        LibraryScreen {
            id: libraryScreen
            model: appState.createLibraryScreen(libraryScreen)
            indicators: appState.playbackIndicators
            entityMenu: libraryMenu
            songStatus: appState.createSongStatusSource(libraryScreen)
            EntityContextMenu {
                id: libraryMenu
                anchors.fill: parent
                model: appState.createEntityMenu(libraryScreen)
            }
        }
    }

    Component {
        id: likedAlbums
        LikedAllScreen {
            id: likedAlbumsScreen
            model: appState.createLikedAllScreen(likedAlbumsScreen, false)
            entityMenu: likedAlbumsScreenMenu
            onBack: appState.popOrGo("/library")
            EntityContextMenu {
                id: likedAlbumsScreenMenu
                anchors.fill: parent
                model: appState.createEntityMenu(likedAlbumsScreen)
            }
        }
    }

    Component {
        id: likedArtists
        LikedAllScreen {
            id: likedArtistsScreen
            model: appState.createLikedAllScreen(likedArtistsScreen, true)
            entityMenu: likedArtistsScreenMenu
            onBack: appState.popOrGo("/library")
            EntityContextMenu {
                id: likedArtistsScreenMenu
                anchors.fill: parent
                model: appState.createEntityMenu(likedArtistsScreen)
            }
        }
    }

    Component {
        id: unavailableItems
        UnavailableReviewScreen {
            id: reviewScreen
            model: appState.createUnavailableReviewScreen(reviewScreen)
            onBack: appState.popOrGo("/settings")
        }
    }

    Component {
        id: playback
        PlaybackSettingsScreen {
            id: playbackScreen
            model: appState.createPlaybackSettingsScreen(playbackScreen, page.location)
            onBack: appState.popOrGo("/settings")
            onOpenMatchFlows: appState.router.go("/settings/playback/match-flow")
        }
    }

    Component {
        id: about
        AboutScreen {
            id: aboutScreen
            model: appState.createAboutScreen(aboutScreen)
            onBack: appState.popOrGo("/settings")
            onOpenLocation: location => location === "/settings/about/changelog" ? appState.openChangelog("")
                                                                                 : appState.router.go(location)
            legalLinks: appState.aboutLegalRows()
            onLegalLinkActivated: key => appState.openAboutLegalRow(key)
            licenseEntries: () => appState.licenseEntries()
        }
    }

    Component {
        id: changelog
        ChangelogScreen {
            id: changelogScreen
            model: appState.createChangelogScreen(changelogScreen, page.location)
            onBack: appState.popOrGo("/settings/about")
        }
    }

    Component {
        id: privacy
        PrivacyScreen {
            id: privacyScreen
            model: appState.createPrivacyScreen(privacyScreen)
            onBack: appState.popOrGo("/settings/about")
            onOpenIntegrations: appState.router.go("/settings/integrations")
        }
    }

    Component {
        id: settingsServer
        ServerSettingsScreen {
            id: serverScreen
            model: appState.createServerSettingsScreen(serverScreen)
            onBack: appState.popOrGo("/settings")
            onOpenLocation: location => appState.router.go(location)
        }
    }

    Component {
        id: shortcuts
        DesktopShortcutsSettingsScreen {
            id: shortcutsScreen
            model: appState.createShortcutsScreen(shortcutsScreen)
            onBack: appState.popOrGo("/settings")
        }
    }

    Component {
        id: desktopSettings
        DesktopSettingsScreen {
            id: desktopScreen
            model: appState.createDesktopSettingsScreen(desktopScreen)
            onBack: appState.popOrGo("/settings")
        }
    }

    Component {
        id: settingsHub
        SettingsScreen {
            id: settingsScreen
            model: appState.createSettingsScreen(settingsScreen)
        }
    }

    Component {
        id: syncSettings
        SyncSettingsScreen {
            id: syncScreen
            model: appState.createSyncSettingsScreen(syncScreen)
            onBack: appState.popOrGo("/settings")
        }
    }

    Component {
        id: cache
        CacheSettingsScreen {
            id: cacheScreen
            model: appState.createCacheSettingsScreen(cacheScreen)
            meteredNow: () => appState.syncNetworkMetered()
            onBack: appState.popOrGo("/settings")
            onRebuildRequested: meteredAllowed => appState.openLibraryRebuildForCacheReset(meteredAllowed)
        }
    }

    Component {
        id: interfaceSettings
        InterfaceSettingsScreen {
            id: interfaceScreen
            model: appState.createInterfaceSettingsScreen(interfaceScreen, page.location)
            onBack: appState.popOrGo("/settings")
        }
    }

    Component {
        id: themes
        ThemesSettingsScreen {
            id: themesScreen
            looks: appState.createLooksOption(themesScreen)
            settings: appState.createThemesSettingsScreen(themesScreen)
            looksPicker: appState.createLooksPicker(looks)
            makeColorPanel: hint => appState.createColorTuningPanel(themesScreen, hint)
            onBack: appState.popOrGo("/settings")
        }
    }

    Component {
        id: notFound
        RouteNotFoundScreen { onGoHome: page.goHome() }
    }

    Component {
        id: named
        Item {
            Label {
                objectName: "screenName"
                anchors.centerIn: parent
                text: page.screens[page.route] || page.route
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                font.pixelSize: 22
                font.weight: Font.DemiBold
            }
        }
    }
}
