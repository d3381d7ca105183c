#include "queue_tables_fixture.h"

#include "database/rules/scrobble_queue_rules.h"
#include "database/tables/database_tables.h"

#include <QSet>

namespace tarlo {
namespace {

using test::QueueTablesTest;

TEST(ScrobbleQueueRules, RetryDelayDoublesUpToHalfAnHour)
{
    const std::pair<qint64, qint64> cases[] = {{0, 15},   {1, 30},    {2, 60},    {3, 120},  {4, 240},  {5, 480},
                                               {6, 960},  {7, 1800},  {8, 1800},  {63, 1800}, {64, 1800},
                                               {1000, 1800}, {-1, 15}};
    for (const auto& [attempts, delay] : cases) {
        EXPECT_EQ(scrobbleRetryDelaySeconds(attempts), delay) << "after " << attempts << " earlier attempts";
    }
}

TEST(ScrobbleQueueRules, ProviderKeys)
{
    const std::pair<ScrobbleProvider, const char*> keys[] = {{ScrobbleProvider::subsonic, "subsonic"},
                                                             {ScrobbleProvider::lastFm, "lastfm"},
                                                             {ScrobbleProvider::listenBrainz, "listenbrainz"}};
    for (const auto& [provider, key] : keys) {
        EXPECT_EQ(scrobbleProviderKey(provider), QLatin1String(key));
        EXPECT_EQ(scrobbleProviderOfKey(QLatin1String(key)), provider);
    }
    for (const char* word : {"", "lastFm", "listenBrainz", "Subsonic", "spotify"}) {
        SCOPED_TRACE(word);
        EXPECT_FALSE(scrobbleProviderOfKey(QLatin1String(word)));
        EXPECT_EQ(scrobbleProviderOfStoredWord(QLatin1String(word)), ScrobbleProvider::subsonic);
    }
    EXPECT_EQ(scrobblePlayKey(QStringLiteral("s1"), 1700000000123456), QStringLiteral("s1_1700000000123456"));
}

TEST(ScrobbleQueueRules, WhatARunDoesWithEachRow)
{
    const auto row = [](const char* provider, std::optional<QString> title = QStringLiteral("T"),
                        std::optional<QString> artist = QStringLiteral("A")) {
        ScrobbleQueueTableData r;
        r.provider = QLatin1String(provider);
        r.trackTitle = std::move(title);
        r.artistName = std::move(artist);
        return r;
    };
    const ScrobbleSendState both{true, true, true, false};
    const ScrobbleSendState serverOff{false, false, true, false};
    const ScrobbleSendState noClient{false, true, false, false};
    const ScrobbleSendState waiting{true, true, true, true};
    using A = ScrobbleRowAction;
    struct Case {
        const char* label;
        ScrobbleQueueTableData row;
        ScrobbleSendState state;
        ScrobbleRowAction action;
    };
    const Case cases[] = {
        {"server row", row("subsonic"), both, A::send},
        {"server row, scrobbling off", row("subsonic"), serverOff, A::handBack},
        {"server row, no client", row("subsonic"), noClient, A::handBack},
        {"unknown word counts as server", row("other"), both, A::send},
        {"server row without metadata", row("subsonic", std::nullopt, std::nullopt), both, A::send},
        {"Last.fm row", row("lastfm"), both, A::drop},
        {"ListenBrainz row", row("listenbrainz"), both, A::send},
        {"ListenBrainz not allowed", row("listenbrainz"), noClient, A::drop},
        {"ListenBrainz asked to wait", row("listenbrainz"), waiting, A::handBack},
        {"ListenBrainz without title", row("listenbrainz", std::nullopt), both, A::dropIncomplete},
        {"ListenBrainz with a blank artist", row("listenbrainz", QStringLiteral("T"), QStringLiteral(" ")), both,
         A::dropIncomplete},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scrobbleRowAction(c.row, c.state), c.action) << c.label;
    }
    EXPECT_FALSE(shouldClearScrobbleQueue(both));
    EXPECT_FALSE(shouldClearScrobbleQueue(serverOff));
    EXPECT_TRUE(shouldClearScrobbleQueue({false, false, false, false}));
}

class ScrobbleQueueTest : public QueueTablesTest {
protected:
    void SetUp() override
    {
        QueueTablesTest::SetUp();
        addSong(QStringLiteral("s1"));
        addSong(QStringLiteral("s2"));
    }

    ScrobblePlay play(const QString& songId = QStringLiteral("s1"), const QString& key = QStringLiteral("s1_1"))
    {
        return {songId, key, QStringLiteral(" Title "), QStringLiteral("Artist"), QStringLiteral("  "), 215'999'999};
    }

    qint64 queue(ScrobbleProvider provider, bool submission, qint64 now, const QString& key = QStringLiteral("s1_1"))
    {
        return queueScrobble(*db_, newScrobbleRow(play(QStringLiteral("s1"), key), provider, submission, at(now)))
            .value_or(-1);
    }

    ScrobbleQueueTableData row(qint64 id)
    {
        return readOne(table_, QStringLiteral("id = %1").arg(id)).value();
    }

    const ScrobbleQueueTable& table_ = unattachedTables().scrobbleQueueTable();
};

TEST_F(ScrobbleQueueTest, NewRowsCarryTheirExpiryTrimmedTextsAndWholeSeconds)
{
    const qint64 nowPlaying = queue(ScrobbleProvider::subsonic, false, 1000);
    const qint64 submission = queue(ScrobbleProvider::listenBrainz, true, 1000);
    EXPECT_EQ(row(nowPlaying),
              (ScrobbleQueueTableData{.id = nowPlaying, .songId = QStringLiteral("s1"),
                                      .provider = QStringLiteral("subsonic"), .submission = false,
                                      .trackTitle = QStringLiteral("Title"), .artistName = QStringLiteral("Artist"),
                                      .albumName = std::nullopt, .durationSeconds = 215, .createdAt = at(1000),
                                      .nextAttemptAt = at(1000), .attempts = 0, .expiresAt = at(1000 + 7200),
                                      .sessionKey = QStringLiteral("s1_1"), .lastError = std::nullopt}));
    EXPECT_EQ(row(submission).expiresAt, at(1000 + 604800));
    EXPECT_EQ(row(submission).provider, QStringLiteral("listenbrainz"));

    ScrobblePlay noLength = play();
    noLength.durationMicroseconds.reset();
    EXPECT_FALSE(newScrobbleRow(noLength, ScrobbleProvider::subsonic, true, at(0)).durationSeconds.value());
}

TEST_F(ScrobbleQueueTest, InsertDefaultsUniqueKeyReferenceAndCheck)
{
    ScrobbleQueueTableCompanion bare = ScrobbleQueueTableCompanion::insert(
        QStringLiteral("s2"), true, at(5), at(5), at(50), QStringLiteral("k"));
    const qint64 id = writer_->insert(table_, bare).value();
    EXPECT_EQ(row(id).provider, QStringLiteral("subsonic"));
    EXPECT_EQ(row(id).attempts, 0);
    EXPECT_FALSE(row(id).lastError);

    // The same play's now-playing row twice: one row; its submission is another.
    const qint64 first = queue(ScrobbleProvider::subsonic, false, 10);
    EXPECT_EQ(queue(ScrobbleProvider::subsonic, false, 20), -1);
    EXPECT_EQ(row(first).createdAt, at(10));
    EXPECT_NE(queue(ScrobbleProvider::subsonic, true, 20), -1);
    EXPECT_THROW(writer_->insert(table_, newScrobbleRow(play(), ScrobbleProvider::subsonic, false, at(30))),
                 SqliteException);

    EXPECT_THROW(queueScrobble(*db_, newScrobbleRow(play(QStringLiteral("nope")), ScrobbleProvider::subsonic, true,
                                                    at(1))),
                 SqliteException);
    EXPECT_THROW(db_->execute(QStringLiteral("UPDATE scrobble_queue SET submission = 2")), SqliteException);

    QStringList missing;
    for (const ValidationFailure& failure : table_.validateIntegrity({}, true)) {
        EXPECT_EQ(failure.message, QString::fromLatin1(kRequiredValueMissing));
        missing.append(failure.field);
    }
    EXPECT_EQ(missing, (QStringList{QStringLiteral("songId"), QStringLiteral("submission"), QStringLiteral("createdAt"),
                                    QStringLiteral("nextAttemptAt"), QStringLiteral("expiresAt"),
                                    QStringLiteral("sessionKey")}));

    deleteSong(QStringLiteral("s1"));
    EXPECT_EQ(count(QStringLiteral("scrobble_queue WHERE song_id = 's1'")), 0);
    EXPECT_EQ(countScrobbles(*db_), 1);
}

TEST_F(ScrobbleQueueTest, ClaimOnlyTakesDueRowsOnce)
{
    const qint64 id = queue(ScrobbleProvider::subsonic, true, 100);
    const ScrobbleQueueTableData before = row(id);
    EXPECT_FALSE(claimScrobble(*db_, id, at(99)));
    EXPECT_EQ(row(id), before);
    EXPECT_TRUE(claimScrobble(*db_, id, at(100)));
    EXPECT_EQ(row(id).nextAttemptAt, at(220));
    EXPECT_FALSE(claimScrobble(*db_, id, at(150)));
    EXPECT_TRUE(dueScrobbles(*db_, at(150)).isEmpty());
    EXPECT_EQ(dueScrobbles(*db_, at(220)).size(), 1);

    handBackScrobble(*db_, before);
    EXPECT_EQ(row(id), before);
}

TEST_F(ScrobbleQueueTest, FailuresBackOffAndRowsGoAtTheirExpiry)
{
    const qint64 id = queue(ScrobbleProvider::subsonic, true, 0);
    ScrobbleQueueTableData current = row(id);
    qint64 now = 0;
    const qint64 expected[] = {15, 30, 60, 120, 240, 480, 960, 1800, 1800};
    for (const qint64 delay : expected) {
        ASSERT_TRUE(recordScrobbleFailure(*db_, current, QStringLiteral("SubsonicConnectionException"), at(now)));
        const ScrobbleQueueTableData after = row(id);
        EXPECT_EQ(after.nextAttemptAt, at(now + delay)) << "failure " << after.attempts;
        EXPECT_EQ(after.attempts, current.attempts + 1);
        EXPECT_EQ(after.lastError, QStringLiteral("SubsonicConnectionException"));
        current = after;
        now += delay;
    }
    // A now-playing row whose next attempt would reach its expiry is deleted.
    const qint64 notice = queue(ScrobbleProvider::subsonic, false, 0, QStringLiteral("s1_2"));
    EXPECT_FALSE(recordScrobbleFailure(*db_, row(notice), QStringLiteral("X"), at(7200 - 15)));
    EXPECT_FALSE(readOne(table_, QStringLiteral("id = %1").arg(notice)));

    queue(ScrobbleProvider::subsonic, false, 0, QStringLiteral("s1_3"));
    EXPECT_EQ(deleteExpiredScrobbles(*db_, at(7199)), 0);
    EXPECT_EQ(deleteExpiredScrobbles(*db_, at(7200)), 1);
    clearScrobbleQueue(*db_);
    EXPECT_EQ(countScrobbles(*db_), 0);
}

TEST_F(ScrobbleQueueTest, HandedBackRowsOfOneProviderDoNotStarveTheOther)
{
    // 60 server rows queued early and handed back on every run while server
    // scrobbling is off, then three ListenBrainz plays.
    for (int i = 0; i < 60; ++i) {
        queue(ScrobbleProvider::subsonic, true, 100 + i, QStringLiteral("s1_%1").arg(i));
    }
    for (int i = 0; i < 3; ++i) {
        queue(ScrobbleProvider::listenBrainz, i % 2 == 0, 500 + i, QStringLiteral("s1_lb%1").arg(i));
    }
    for (int run = 0; run < 3; ++run) {
        const QList<ScrobbleQueueTableData> due = dueScrobbles(*db_, at(1000 + run));
        ASSERT_EQ(due.size(), 50);
        QSet<QString> listenBrainz;
        for (const ScrobbleQueueTableData& r : due) {
            if (r.provider == QLatin1String("listenbrainz")) {
                listenBrainz.insert(r.sessionKey);
            } else {
                ASSERT_TRUE(claimScrobble(*db_, r.id, at(1000 + run)));
                handBackScrobble(*db_, r);
            }
        }
        EXPECT_EQ(listenBrainz.size(), 3) << "run " << run;
    }
    // Earliest first within a provider; submissions only on request.
    const QList<ScrobbleQueueTableData> due = dueScrobbles(*db_, at(1000));
    EXPECT_EQ(due[0].sessionKey, QStringLiteral("s1_0"));
    EXPECT_EQ(due[1].sessionKey, QStringLiteral("s1_lb0"));
    EXPECT_EQ(due[2].sessionKey, QStringLiteral("s1_1"));
    for (const ScrobbleQueueTableData& r : dueScrobbles(*db_, at(1000), true)) {
        EXPECT_TRUE(r.submission);
    }
    EXPECT_EQ(dueScrobbles(*db_, at(100)).size(), 1);
}

} // namespace
} // namespace tarlo
