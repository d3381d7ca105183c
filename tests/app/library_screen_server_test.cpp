// The library screen in the real shell and router at 1280 x 800 over a
// database synced from supysonic: accented and CJK names, a yearless album
// and a two-disc one reach the Albums grid, the year list and the Artists
// letters.

#include "tarlo_app_fixture.h"
#include "../providers/graph_test_support.h"
#include "database/tarlo_database.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/library_sync_cells.h"
#include "routing/app_router.h"
#include "support/supysonic_server.h"

#include <QQmlProperty>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

// Five tracks on four albums are served by a local supysonic, pulled in by a full sync, and then
// checked twice: as rows in the database and as items on the library pages. The database checks
// come first, so a sync that lost something fails there and not as a missing card. The fixture's
// two query helpers supply the counts and the server-made album ids that the card names are built
// from.
QList<test::SupysonicServer::TrackSpec> namesLibrary()
{
    using Track = test::SupysonicServer::TrackSpec;
    QList<Track> tracks;
    Track elan{QString::fromUtf8("élan vital"), QString::fromUtf8("Été"), QStringLiteral("Soleil"),
               QStringLiteral("Pop"), 1, false};
    elan.year = 1999;
    Track tokyo{QString::fromUtf8("東京バンド"), QString::fromUtf8("夜の街"), QString::fromUtf8("光"),
                QStringLiteral("Rock"), 1, false};
    tokyo.year = 1987;
    Track undated{QStringLiteral("Zoë Quartet"), QStringLiteral("Timeless"), QStringLiteral("Always"),
                  QStringLiteral("Jazz"), 1, false};
    // Zero stands for no year here; the album must then add no decade to the year rail.
    undated.year = 0;
    tracks << elan << tokyo << undated;
    // Both tracks share artist and album name and differ in disc and title, so they should arrive
    // as one album with two songs.
    for (int disc = 1; disc <= 2; ++disc) {
        Track set{QStringLiteral("Abba Tribute"), QStringLiteral("Double Set"),
                  QStringLiteral("Disc %1 Opener").arg(disc), QStringLiteral("Pop"), 1, false};
        set.year = 1994;
        set.disc = disc;
        tracks << set;
    }
    return tracks;
}

class LibraryScreenServerWindow : public TarloAppWindow {
protected:
    // Ids come out of the sync and are not known beforehand, hence the lookup by name. No match
    // gives an empty string.
    QString albumIdNamed(const QString& name)
    {
        const auto rows = runTask(graph_->database().select<QString>(
            QStringLiteral("SELECT id FROM albums WHERE name = ?"), {name},
            [](const Statement& row) { return row.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    // Returns the first column of the first row. The -1 for no rows cannot be mistaken for a
    // count, which is zero or more.
    qint64 scalar(const QString& query)
    {
        const auto rows = runTask(graph_->database().select<qint64>(
            query, {}, [](const Statement& row) { return row.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }
};

TEST_F(LibraryScreenServerWindow, ASyncedLibraryShowsItsNamesYearsAndLetters)
{
    test::SupysonicServer server(QStringLiteral("127.0.0.1"), namesLibrary());
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    openShell(Engine::readyAtOnce);
    quickWindow_->resize(1280, 800);
    // The server must be saved before the resync is requested, as that is where the library comes
    // from.
    runTask(graph_->serverConfigState().saveServer(test::supysonicModel(server)));
    const LibrarySyncState synced = runTask(graph_->librarySync().controller().requestFullResync(true), 180s);
    // Rejects a failed sync and prints its message; the counts below then show whether the content
    // really arrived.
    ASSERT_NE(synced.status, LibrarySyncStatus::failed) << synced.errorMessage.value_or(QString()).toStdString();
    // Été, 夜の街, Timeless and Double Set make four; a two-disc set split in two would make five.
    ASSERT_EQ(scalar(QStringLiteral("SELECT count(*) FROM albums WHERE is_provisional = 0")), 4);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM songs WHERE album_id IN "
                                    "(SELECT id FROM albums WHERE name = 'Double Set')")),
              2);

    // Marks the session as ready for the router's redirects before the first navigation to the
    // library.
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    state_->router()->go(QStringLiteral("/library?section=albums"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryScreen"); }));
    const QString ete = albumIdNamed(QString::fromUtf8("Été"));
    const QString night = albumIdNamed(QString::fromUtf8("夜の街"));
    // Kept in named arrays because the polls below use their raw pointers repeatedly.
    const QByteArray eteCard = ("libraryAlbumCard_" + ete).toUtf8();
    const QByteArray nightCard = ("libraryAlbumCard_" + night).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return shown(eteCard.constData()) && shown(nightCard.constData()); }));
    EXPECT_EQ(QQmlProperty::read(find(eteCard.constData()), QStringLiteral("title")).toString(), QString::fromUtf8("Été"));
    grab(QStringLiteral("library-synced-albums"));

    // By Year: 1999, 1994, 1987, then the yearless album.
    QMetaObject::invokeMethod(find("libraryAlbumSortControl"), "activated", Q_ARG(int, 4));
    ASSERT_TRUE(waitUntil([&] { return shown("albumYearHeader_1999"); }));
    // 1999 and 1994 fall together into 1990s and 1987 gives 1980s, so four albums yield two
    // labels, the yearless one having none.
    EXPECT_EQ(find("albumYearRail")->property("labels").toStringList(), (QStringList{"1990s", "1980s"}));
    grab(QStringLiteral("library-synced-years"));

    // Artists: élan under "#", the CJK name under "#", Zoë under "Z".
    state_->router()->go(QStringLiteral("/library?section=artists"));
    ASSERT_TRUE(waitUntil([&] { return shown("artistAlphabetRail"); }));
    // Polls for the complete list, since the rail can be shown before its final labels are in. The
    // "A" comes from Abba Tribute, and the two names under "#" share a single label.
    EXPECT_TRUE(waitUntil([&] {
        return find("artistAlphabetRail")->property("labels").toStringList() == QStringList{"#", "A", "Z"};
    })) << find("artistAlphabetRail")->property("labels").toStringList().join(',').toStdString();
    grab(QStringLiteral("library-synced-artists"));
}

} // namespace
} // namespace tarlo
