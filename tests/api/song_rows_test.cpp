/*
 * Checks how song JSON turns into database rows by two routes: a companion that is upserted and
 * read back, and a row built directly in memory. The database tests show which columns a repeated
 * upsert overwrites, clears or leaves alone, and how the recording id and the external flag are
 * chosen. The remaining tests need no database and look at the copied fields and at the bit rate
 * as parsed. All of them start from songFrom, so the parsing step is always part of what is
 * tested.
 */
#include "api/models/song.h"
#include "database/table_file_fixture.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/songs_table.h"
#include "database/tables/database_tables.h"

#include <QJsonDocument>
#include <QTimeZone>

using namespace tarlo;

namespace {

// Malformed text gives a null document and then an empty object, so a typo in a JSON literal shows
// up as wrong or missing fields and not as a parse error.
Song songFrom(const char* json)
{
    return Song::fromJson(QJsonDocument::fromJson(QByteArray(json)).object());
}

// Has a value for each column that the sparse upsert must later clear; a column absent here would
// pass that check without proving anything. The title carries an HTML entity, which the rows must
// hold decoded.
const char kFullSong[] = R"({"id":"so-1","title":"Tom &amp; Jerry","album":"Bridge","albumId":"al-1",
    "artist":"Simon","artistId":"ar-1","track":3,"discNumber":2,"year":1970,"duration":181,"bitRate":320,
    "samplingRate":44100,"contentType":"audio/flac","suffix":"flac","size":123456789,"coverArt":"cv-1",
    "starred":"2026-01-02T03:04:05Z","musicBrainzId":"mb-rec","userRating":4,"playCount":9,
    "created":"2025-05-06T07:08:09Z","genres":["Rock"],
    "replayGain":{"trackGain":-6.5,"albumGain":-7.25,"trackPeak":0.98,"albumPeak":1.0}})";

class SongRows : public test::TableFileTest {
protected:
    // Reads one row back by its exact id. A missing row is recorded as a failure and replaced by a
    // default row, so the caller's remaining checks still run.
    SongsTableData stored(const QString& id)
    {
        auto row = readOne(unattachedTables().songsTable(), QStringLiteral("id = '%1'").arg(id));
        EXPECT_TRUE(row) << id.toStdString();
        return row.value_or(SongsTableData{});
    }
};

} // namespace

TEST_F(SongRows, SyncUpsertClearsWhatTheServerNoLongerReports)
{
    // The song refers to ar-1 and al-1, so both rows are stored before it.
    writer_->insert(unattachedTables().artistsTable(), ArtistsTableCompanion::insert(QStringLiteral("ar-1"), QStringLiteral("Simon")));
    writer_->insert(unattachedTables().albumsTable(), AlbumsTableCompanion::insert(QStringLiteral("al-1"), QStringLiteral("Bridge")));
    const Song full = songFrom(kFullSong);
    writer_->upsert(unattachedTables().songsTable(), full.toSongsCompanion());
    // Columns the sync does not write through this change set.
    writer_->update(unattachedTables().songsTable(),
                    SongsTableCompanion{.coverArtRevision = qint64(2), .isProvisional = true,
                                        .catalogGeneration = qint64(11), .genres = QStringList{"Kept"}},
                    QStringLiteral("id = ?"), {QStringLiteral("so-1")});

    SongsTableData row = stored("so-1");
    EXPECT_EQ(row.title, "Tom & Jerry");
    EXPECT_EQ(row.albumName, "Bridge");
    EXPECT_EQ(row.artistName, "Simon");
    // The JSON calls this samplingRate. The names also differ for musicBrainzId, stored as
    // recordingMbid, and created, stored as createdAt.
    EXPECT_EQ(row.sampleRate, 44100);
    EXPECT_EQ(row.recordingMbid, "mb-rec");
    EXPECT_EQ(row.starred, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    EXPECT_EQ(row.createdAt, QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), QTimeZone::utc()));
    // Compared exactly, so the gains and peaks must pass through JSON and the database as doubles
    // without rounding.
    EXPECT_EQ(row.replayGainTrackGain, -6.5);
    EXPECT_EQ(row.replayGainAlbumGain, -7.25);
    EXPECT_EQ(row.replayGainTrackPeak, 0.98);
    EXPECT_EQ(row.replayGainAlbumPeak, 1.0);
    EXPECT_FALSE(row.isExternal);

    // The next sync sees the song with only its id and title.
    writer_->upsert(unattachedTables().songsTable(), songFrom(R"({"id":"so-1","title":"Renamed"})").toSongsCompanion());
    // The row is a copy from before the second upsert, so it has to be read again.
    row = stored("so-1");
    EXPECT_EQ(row.title, "Renamed");
    // A key missing from the JSON must write null over the old value, not leave the column alone.
    // Otherwise a song that lost its star or its album on the server would keep it here. The names
    // are paired with the flags so that a failure tells which column kept its value.
    for (const auto& [name, present] : std::initializer_list<std::pair<const char*, bool>>{
             {"albumId", row.albumId.has_value()}, {"artistId", row.artistId.has_value()},
             {"artistName", row.artistName.has_value()}, {"albumName", row.albumName.has_value()},
             {"track", row.track.has_value()}, {"discNumber", row.discNumber.has_value()},
             {"duration", row.duration.has_value()}, {"bitRate", row.bitRate.has_value()},
             {"sampleRate", row.sampleRate.has_value()}, {"contentType", row.contentType.has_value()},
             {"suffix", row.suffix.has_value()}, {"size", row.size.has_value()},
             {"coverArt", row.coverArt.has_value()}, {"starred", row.starred.has_value()},
             {"recordingMbid", row.recordingMbid.has_value()}, {"userRating", row.userRating.has_value()},
             {"playCount", row.playCount.has_value()}, {"createdAt", row.createdAt.has_value()},
             {"replayGainTrackGain", row.replayGainTrackGain.has_value()},
             {"replayGainAlbumGain", row.replayGainAlbumGain.has_value()},
             {"replayGainTrackPeak", row.replayGainTrackPeak.has_value()},
             {"replayGainAlbumPeak", row.replayGainAlbumPeak.has_value()}}) {
        EXPECT_FALSE(present) << name << " should be cleared";
    }
    // These four values come from the update between the two upserts. They survive because the
    // song's companion does not set these columns, even though the parsed song can carry genres of
    // its own.
    EXPECT_EQ(row.coverArtRevision, 2);
    EXPECT_TRUE(row.isProvisional);
    EXPECT_EQ(row.catalogGeneration, 11);
    EXPECT_EQ(row.genres, QStringList{"Kept"});
}

// Covers two choices made while the companion is built: an override id beats the one from the
// server, and an explicit isExternal beats what the song id suggests.
TEST_F(SongRows, RecordingMbidOverrideAndExternalRule)
{
    struct Case {
        const char* json;
        std::optional<QString> override;
        std::optional<QString> recordingMbid;
        bool external;
    };
    // The first four rows vary the recording id: without an override "mb" stays, with one
    // "override" wins, and with neither the column is empty. The last four vary the flag: ext-5 is
    // external by its prefix, ext-6 is not because the JSON says false, and s-7 is because it says
    // true. " REMOTE-8" shows that a leading space and upper case do not hide the prefix.
    const Case cases[] = {
        {R"({"id":"s-1","title":"T","musicBrainzId":"mb"})", std::nullopt, QString("mb"), false},
        {R"({"id":"s-2","title":"T","musicBrainzId":"mb"})", QString("override"), QString("override"), false},
        {R"({"id":"s-3","title":"T"})", QString("override"), QString("override"), false},
        {R"({"id":"s-4","title":"T"})", std::nullopt, std::nullopt, false},
        {R"({"id":"ext-5","title":"T"})", std::nullopt, std::nullopt, true},
        {R"({"id":"ext-6","title":"T","isExternal":false})", std::nullopt, std::nullopt, false},
        {R"({"id":"s-7","title":"T","isExternal":true})", std::nullopt, std::nullopt, true},
        {R"({"id":" REMOTE-8","title":"T"})", std::nullopt, std::nullopt, true},
    };
    for (const Case& c : cases) {
        const Song song = songFrom(c.json);
        writer_->upsert(unattachedTables().songsTable(), song.toSongsCompanion(c.override));
        const SongsTableData row = stored(song.id);
        EXPECT_EQ(row.recordingMbid, c.recordingMbid) << c.json;
        EXPECT_EQ(row.isExternal, c.external) << c.json;
        // The in-memory route must reach the same answer as the stored row, or a song would change
        // its flag depending on where it was read.
        EXPECT_EQ(song.toTableData().isExternal, c.external) << c.json;
    }
}

// Follows the direct conversion, which skips the database. It takes no override and leaves the
// recording id empty even though the JSON has one, unlike the companion.
TEST(SongTableData, FieldsOfTheServersSong)
{
    const SongsTableData row = songFrom(kFullSong).toTableData();
    EXPECT_EQ(row.id, "so-1");
    EXPECT_EQ(row.title, "Tom & Jerry");
    EXPECT_EQ(row.albumId, "al-1");
    EXPECT_EQ(row.artistId, "ar-1");
    EXPECT_EQ(row.artistName, "Simon");
    EXPECT_EQ(row.albumName, "Bridge");
    EXPECT_EQ(row.track, 3);
    EXPECT_EQ(row.discNumber, 2);
    EXPECT_EQ(row.duration, 181);
    // Size over length gives about 5457 kbit/s here, far from 320 in either unit, so the reported
    // number stands.
    EXPECT_EQ(row.bitRate, 320);
    EXPECT_EQ(row.sampleRate, 44100);
    EXPECT_EQ(row.contentType, "audio/flac");
    EXPECT_EQ(row.suffix, "flac");
    EXPECT_EQ(row.size, 123456789);
    EXPECT_EQ(row.coverArt, "cv-1");
    EXPECT_EQ(row.starred, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), QTimeZone::utc()));
    EXPECT_EQ(row.userRating, 4);
    EXPECT_EQ(row.playCount, 9);
    EXPECT_EQ(row.createdAt, QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), QTimeZone::utc()));
    EXPECT_EQ(row.replayGainTrackGain, -6.5);
    EXPECT_EQ(row.replayGainAlbumGain, -7.25);
    EXPECT_EQ(row.replayGainTrackPeak, 0.98);
    EXPECT_EQ(row.replayGainAlbumPeak, 1.0);
    EXPECT_FALSE(row.isProvisional);
    EXPECT_FALSE(row.isExternal);
    // Not carried: the MusicBrainz id, the genres and the local bookkeeping.
    EXPECT_FALSE(row.recordingMbid);
    EXPECT_FALSE(row.genres);
    EXPECT_FALSE(row.coverArtRevision);
    EXPECT_FALSE(row.albumMbid);
    EXPECT_FALSE(row.artistMbid);
    EXPECT_FALSE(row.serverDeletedAt);
    EXPECT_FALSE(row.catalogAvailability);
    EXPECT_FALSE(row.catalogGeneration);

    // Absent numbers must stay empty and not become 0, since 0 is a valid replay gain.
    const SongsTableData bare = songFrom(R"({"id":"s","title":"T"})").toTableData();
    EXPECT_FALSE(bare.replayGainTrackGain);
    EXPECT_FALSE(bare.replayGainAlbumPeak);
    EXPECT_FALSE(bare.albumName);
}

// A server that reports bit/s where the API has kbit/s: the file's size over
// its length tells the two apart; anything unclear stands as reported.
TEST(SongBitRate, ReportedInBitsPerSecondIsReadAsKilobits)
{
    // The test value is size * 8 / duration, in bit/s. For the first row 1200000 * 8 / 100 =
    // 96000, which equals the reported number, so that number was in bits and becomes 96. The
    // second row gives 140000, about 9% above 128000, and must still count as a match. For CD
    // audio 17637500 * 8 / 100 = 1411000, a thousand times the reported 1411, so it stays. In the
    // last row no rate is reported, and none is worked out from the size.
    const struct {
        const char* fields;
        std::optional<qint64> kilobits;
    } cases[] = {
        {R"("bitRate":96000,"size":1200000,"duration":100)", 96},    // a 96 kb/s MP3 reported in bit/s
        {R"("bitRate":128000,"size":2100000,"duration":120)", 128},  // tags and artwork make it larger
        {R"("bitRate":96,"size":1200000,"duration":100)", 96},       // kbit/s, as the API has it
        {R"("bitRate":1411,"size":17637500,"duration":100)", 1411},  // CD audio in kbit/s
        {R"("bitRate":4608,"size":57600000,"duration":100)", 4608},  // hi-res in kbit/s
        {R"("bitRate":96000,"duration":100)", 96000},                // no size: as reported
        {R"("bitRate":96000,"size":1200000)", 96000},                // no length: as reported
        {R"("bitRate":96000,"size":1200000,"duration":0)", 96000},
        {R"("bitRate":320,"size":1234,"duration":181)", 320},        // a size that fits neither
        {R"("size":1200000,"duration":100)", std::nullopt},
    };
    for (const auto& c : cases) {
        // The fields are pasted after a trailing comma, so a row must hold at least one field and
        // must not start with a comma.
        const QByteArray json = QByteArray(R"({"id":"s","title":"T",)") + c.fields + "}";
        // Read from the parsed song itself, so the correction has to happen in fromJson, before
        // either route to a row.
        EXPECT_EQ(songFrom(json.constData()).bitRate, c.kilobits) << c.fields;
    }
}
