#include "library_dao_fixture.h"

#include "utils/search_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tarlo::test {
namespace {

// Word pieces that make texts hard for the index: accents, case, full-width
// and kana, GLOB and full-text syntax, quotes, letters outside the BMP, and
// texts that differ only late.
const char* const kPieces[] = {
    "Caf\u00E9",  "CAFE",     "cr\u00E8me", "Na\u00EFve", "\u00C5ngstr\u00F6m", "stra\u00DFe",
    "\uFF33\uFF2F\uFF2E\uFF27", "\u30AE\u30BF\u30FC", "\uFF77\uFF9E\uFF80", "\u00E6on",
    "a*b",        "x?y",      "[ab]",       "*",          "?",                   "[",
    "\"quoted\"", "it's",     "-minus",     "col:on",     "^caret",              "(paren)",
    "AND",        "OR",       "NOT",        "NEAR",       "near/3",              "and",
    "a",          "ab",       "abc",        "ba",         "gen",                 "generated",
    "legend",     "\U0001D400x", "\U0001F600", "title",   "plain",               "12",
    "120",        "2112",     "intro",      "Introduction", "the",             "e",
};

struct Generator {
    std::uint32_t state;
    std::uint32_t next()
    {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    QString piece() { return QString::fromUtf8(kPieces[next() % std::size(kPieces)]); }
    QString words(int most)
    {
        QStringList parts;
        const int count = 1 + int(next() % std::uint32_t(most));
        for (int i = 0; i < count; ++i) {
            parts.append(piece());
        }
        return parts.join(next() % 5 == 0 ? QStringLiteral(" - ") : QStringLiteral(" "));
    }
};

class SearchIndexTest : public LibraryDaoTest {
protected:
    struct Song {
        QString id;
        QString title;
        std::optional<QString> artist;
        std::optional<QString> album;
    };

    void addSongs(Generator& gen, int count, const QString& prefix)
    {
        for (int n = 0; n < count; ++n) {
            Song song{QStringLiteral("%1-%2").arg(prefix).arg(n, 4, 10, QLatin1Char('0')), gen.words(4),
                      std::nullopt, std::nullopt};
            if (n % 7 == 0) {
                // A very long title that matches only far in.
                song.title = QString(300, QLatin1Char('z')) + QLatin1Char(' ') + song.title;
            }
            if (gen.next() % 4 != 0) {
                song.artist = gen.words(2);
            }
            if (gen.next() % 3 != 0) {
                song.album = gen.words(3);
            }
            insert(song);
        }
    }

    void insert(const Song& song)
    {
        sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name) VALUES (?, ?, ?, ?)"),
            {song.id, song.title, song.artist ? SqlValue(*song.artist) : SqlValue(),
             song.album ? SqlValue(*song.album) : SqlValue()});
    }

    // The search as the ranking defines it, over every song's current text.
    QStringList expected(const QString& query, int limit)
    {
        const QString normalized = normalizeSearchText(query);
        if (normalized.isEmpty()) {
            // A query of nothing but separators finds nothing.
            return {};
        }
        const QStringList words = normalized.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const auto rows = runTask(db_->select<Song>(
            QStringLiteral("SELECT id, title, artist_name, album_name FROM songs"), {}, [](const Statement& s) {
                const auto optional = [&](int c) {
                    return s.columnIsNull(c) ? std::nullopt : std::optional<QString>(s.columnText(c));
                };
                return Song{s.columnText(0), s.columnText(1), optional(2), optional(3)};
            }));
        std::vector<SongSearchMatch> matches;
        for (const Song& song : rows) {
            if (const auto rank = LibraryDao::rankSearchText(songSearchText(song.title, song.artist, song.album),
                                                             normalized, words)) {
                matches.push_back(SongSearchMatch{song.id, song.title, *rank});
            }
        }
        std::sort(matches.begin(), matches.end(), LibraryDao::compareSongSearchMatches);
        QStringList ids;
        for (std::size_t i = 0; i < matches.size() && ids.size() < limit; ++i) {
            ids.append(matches[i].id);
        }
        return ids;
    }

    QStringList found(const QString& query, int limit)
    {
        QStringList ids;
        for (const SongsTableData& song : runTask(dao_->searchSongsByText(query, limit))) {
            ids.append(song.id);
        }
        return ids;
    }

    static std::string shown(const QStringList& ids) { return ids.join(QLatin1Char(' ')).toStdString(); }

    // Refreshes until no song is out of step: a refresh that a search
    // started may already be past the newest changes.
    bool refreshed()
    {
        return waitUntil([&] {
            runTask(dao_->refreshSongSearchIndex());
            return number(QStringLiteral("SELECT count(*) FROM song_search_dirty")) == 0;
        });
    }

    // Fixed tricky queries, and pieces cut from the stored texts.
    QStringList queries(Generator& gen)
    {
        QStringList list{
            QStringLiteral("a"),        QStringLiteral("e"),         QStringLiteral("ab"),
            QStringLiteral("ba"),       QStringLiteral("z"),         QStringLiteral("zz"),
            QStringLiteral("gen"),      QStringLiteral("abc"),       QStringLiteral("cafe"),
            QStringLiteral("CAF\u00C9"), QStringLiteral("creme"),    QStringLiteral("\u30AE\u30BF"),
            QStringLiteral("\u30AE"),   QStringLiteral("song"),      QStringLiteral("\uFF33\uFF2F"),
            QStringLiteral("*"),        QStringLiteral("a*b"),       QStringLiteral("x?y"),
            QStringLiteral("[ab]"),     QStringLiteral("["),         QStringLiteral("\""),
            QStringLiteral("\"quoted"), QStringLiteral("it's"),      QStringLiteral("-minus"),
            QStringLiteral("col:on"),   QStringLiteral("^caret"),    QStringLiteral("(paren)"),
            QStringLiteral("AND"),      QStringLiteral("or not"),    QStringLiteral("NEAR"),
            QStringLiteral("near/3"),   QStringLiteral("a OR b"),    QStringLiteral("plain title"),
            QStringLiteral("cafe 12"),  QStringLiteral("a b"),       QStringLiteral("12 e"),
            QStringLiteral("the intro"), QStringLiteral("\U0001D400"), QStringLiteral("\U0001D400x"),
            QStringLiteral("aeon"),     QStringLiteral("angstrom"),  QStringLiteral("strasse"),
            QStringLiteral("naive"),    QStringLiteral("gnrtd"),     QStringLiteral("itle"),
            QStringLiteral("zzzzzzzzzz"), QString(40, QLatin1Char('z')) + QStringLiteral(" intro"),
            QStringLiteral("qqq"),      QStringLiteral("q"),         QStringLiteral("!!"),
        };
        const QStringList texts = this->texts(QStringLiteral("SELECT search_text FROM song_search_text"));
        for (int i = 0; i < 60 && !texts.isEmpty(); ++i) {
            const QString text = texts[qsizetype(gen.next() % std::uint32_t(texts.size()))];
            const qsizetype at = qsizetype(gen.next() % std::uint32_t(text.size()));
            const qsizetype length = 1 + qsizetype(gen.next() % 6);
            if (!text.mid(at, length).trimmed().isEmpty()) {
                list.append(text.mid(at, length));
            }
        }
        return list;
    }

    void expectSameResults(Generator& gen, const char* state)
    {
        SCOPED_TRACE(state);
        for (const QString& query : queries(gen)) {
            for (const int limit : {1, 20, 80}) {
                SCOPED_TRACE(query.toStdString() + " / " + std::to_string(limit));
                ASSERT_EQ(shown(found(query, limit)), shown(expected(query, limit)));
            }
        }
    }
};

TEST_F(SearchIndexTest, FindsWhatTheRankingDefinesThroughEveryChangeOfTheLibrary)
{
    Generator gen{7};
    addSongs(gen, 1500, QStringLiteral("s"));
    // Nothing indexed yet: every song is read as before.
    expectSameResults(gen, "before the first refresh");

    ASSERT_TRUE(refreshed());
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_search_order")), 1500);
    expectSameResults(gen, "indexed");

    // Changed and new songs are out of step until the next refresh.
    sql(QStringLiteral("UPDATE songs SET title = 'Gen ' || title WHERE id LIKE 's-00%'"));
    sql(QStringLiteral("UPDATE songs SET artist_name = NULL WHERE id LIKE 's-01%'"));
    addSongs(gen, 40, QStringLiteral("n"));
    expectSameResults(gen, "out of step");

    // A few at a time are placed between their neighbours.
    ASSERT_TRUE(refreshed());
    expectSameResults(gen, "placed between neighbours");

    // Removed songs and rows drop out of the results and the index.
    sql(QStringLiteral("DELETE FROM songs WHERE id LIKE 's-02%'"));
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_search_order WHERE song_id NOT IN "
                                    "(SELECT id FROM songs)")),
              0);
    expectSameResults(gen, "after removals");
}

// Thousands of songs hold the query, at every offset of the title, in the
// artist or album alone, at their start or whole, and under titles that
// repeat: the search reads few of them and still finds what ranking them all
// gives.
TEST_F(SearchIndexTest, ManyMatchingSongsGiveWhatRankingThemAllGives)
{
    Generator gen{11};
    const QStringList heads{QStringLiteral("gen"), QStringLiteral("gene"), QStringLiteral("legend"),
                            QStringLiteral("Generated"), QStringLiteral("a gen"), QStringLiteral("regen b")};
    for (int n = 0; n < 3000; ++n) {
        // The query n % 25 characters into the title, or not in it at all.
        const int offset = n % 25;
        const QString filler = QString(offset, QLatin1Char(offset % 2 ? 'x' : ' '));
        Song song{QStringLiteral("m-%1").arg(n, 4, 10, QLatin1Char('0')), QString(), std::nullopt, std::nullopt};
        switch (gen.next() % 5) {
        case 0:
            song.title = filler + heads[qsizetype(gen.next() % std::uint32_t(heads.size()))] + gen.piece();
            break;
        case 1:
            // The same title under many ids.
            song.title = QStringLiteral("Plain generated title");
            break;
        default:
            song.title = filler + QStringLiteral("generated ") + QString::number(n % 40);
        }
        const std::uint32_t where = gen.next() % 6;
        if (where == 0) {
            song.artist = heads[qsizetype(gen.next() % std::uint32_t(heads.size()))];
        } else if (where == 1) {
            song.album = heads[qsizetype(gen.next() % std::uint32_t(heads.size()))] + gen.piece();
        } else if (where == 2) {
            song.artist = gen.words(2);
            song.album = gen.words(2);
        }
        if (n % 97 == 0) {
            song.title = gen.words(2);
        }
        insert(song);
    }
    // Ties with a song another read found first: an album that starts with
    // the query ranks as the query two characters into a title.
    for (int n = 0; n < 8; ++n) {
        insert(Song{QStringLiteral("t-%1").arg(n), QStringLiteral("zz %1").arg(n), std::nullopt,
                    QStringLiteral("Qux album")});
        insert(Song{QStringLiteral("u-%1").arg(n), QStringLiteral("a qux %1").arg(n), std::nullopt, std::nullopt});
    }
    ASSERT_TRUE(refreshed());
    for (const QString& query :
         {QStringLiteral("qux"), QStringLiteral("gen"), QStringLiteral("gene"), QStringLiteral("generated"), QStringLiteral("ene"),
          QStringLiteral("legend"), QStringLiteral("a gen"), QStringLiteral("generated 1"),
          QStringLiteral("plain generated"), QStringLiteral("regen"), QStringLiteral("xgen")}) {
        for (const int limit : {1, 5, 20, 80, 400}) {
            SCOPED_TRACE(query.toStdString() + " / " + std::to_string(limit));
            ASSERT_EQ(shown(found(query, limit)), shown(expected(query, limit)));
        }
    }
}

// More songs than the search looks up one by one share the indexed first
// characters of the artist and album, and pass the pattern test of a query
// they only hold scattered: the search then reads the tables through and
// still finds what ranking them all gives.
TEST_F(SearchIndexTest, ReadsThroughPastTheLookupLimitsAndGivesWhatRankingThemAllGives)
{
    for (int n = 0; n < 3300; ++n) {
        Song song{QStringLiteral("w-%1").arg(n, 4, 10, QLatin1Char('0')), QStringLiteral("Song %1").arg(n % 700),
                  QStringLiteral("Artist %1 Generated").arg(n % 97), QStringLiteral("Album %1 general").arg(n % 31)};
        if (n % 50 == 0) {
            song.artist = QStringLiteral("Artist 9");
        }
        if (n % 120 == 0) {
            song.album = QStringLiteral("Album 3");
        }
        insert(song);
    }
    ASSERT_TRUE(refreshed());
    for (const QString& query :
         {QStringLiteral("artist 9"), QStringLiteral("artist 12"), QStringLiteral("album 3"),
          QStringLiteral("album 3 general"), QStringLiteral("artist 9 generated"), QStringLiteral("gnrtd"),
          QStringLiteral("rtst 9"), QStringLiteral("song 1"), QStringLiteral("zqx")}) {
        for (const int limit : {1, 20, 80}) {
            SCOPED_TRACE(query.toStdString() + " / " + std::to_string(limit));
            ASSERT_EQ(shown(found(query, limit)), shown(expected(query, limit)));
        }
    }
}

// New songs placed one after another in the same gap use it up; the index is
// then numbered again and stays in title order.
TEST_F(SearchIndexTest, KeepsTitleOrderWhenAGapIsUsedUp)
{
    insert(Song{QStringLiteral("first"), QStringLiteral("Track"), std::nullopt, std::nullopt});
    insert(Song{QStringLiteral("last"), QStringLiteral("Tracks"), std::nullopt, std::nullopt});
    runTask(dao_->refreshSongSearchIndex());
    for (int n = 0; n < 40; ++n) {
        insert(Song{QStringLiteral("mid-%1").arg(n, 2, 10, QLatin1Char('0')), QStringLiteral("Track"),
                    std::nullopt, std::nullopt});
        runTask(dao_->refreshSongSearchIndex());
    }
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM song_search_order ORDER BY ord")),
              texts(QStringLiteral("SELECT song_id FROM song_search_order ORDER BY title_key, song_id")));
    for (const QString& query : {QStringLiteral("tr"), QStringLiteral("track"), QStringLiteral("t")}) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(found(query, 20), expected(query, 20));
    }
}

// A few hundred changed songs of a larger library are placed between their
// neighbours: the rows of the others keep their numbers, the order stays the
// titles' and the search finds what the ranking defines.
TEST_F(SearchIndexTest, PlacesAFewHundredChangedSongsWithoutNumberingAgain)
{
    Generator gen{5};
    addSongs(gen, 1500, QStringLiteral("s"));
    ASSERT_TRUE(refreshed());
    const QString unchanged = QStringLiteral("SELECT song_id || ':' || ord FROM song_search_order "
                                             "WHERE song_id >= 's-0300' ORDER BY song_id");
    const QStringList before = texts(unchanged);
    sql(QStringLiteral("UPDATE songs SET title = 'Gen ' || title WHERE id < 's-0200'"));
    sql(QStringLiteral("DELETE FROM song_search_text WHERE song_id >= 's-0200' AND song_id < 's-0300'"));
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(texts(unchanged), before);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_search_order WHERE ord <= 0")), 0);
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM song_search_order ORDER BY ord")),
              texts(QStringLiteral("SELECT song_id FROM song_search_order ORDER BY title_key, song_id")));
    expectSameResults(gen, "placed between neighbours");
}

// Numbering again moves the rows above the highest number in use; a library
// whose numbers already reach the top of the range is numbered from the
// bottom. Either way the order and the results stay the ranking's.
TEST_F(SearchIndexTest, NumbersAgainWhereverTheHighestNumberStands)
{
    for (const qint64 highest : {qint64(0), std::numeric_limits<qint64>::max() - 3}) {
        SCOPED_TRACE(highest);
        const QString prefix = highest > 0 ? QStringLiteral("h") : QStringLiteral("n");
        Generator gen{7};
        addSongs(gen, 600, prefix);
        ASSERT_TRUE(refreshed());
        if (highest > 0) {
            sql(QStringLiteral("UPDATE song_search_order SET ord = %1 WHERE song_id = '%2-0599'").arg(highest).arg(prefix));
        }
        // The highest number of the songs that keep their titles.
        const qint64 before = number(
            QStringLiteral("SELECT max(ord) FROM song_search_order WHERE song_id NOT BETWEEN '%1-' AND '%1-0450'").arg(prefix));
        // Most titles change at once: they are placed in bulk and numbered again.
        sql(QStringLiteral("UPDATE songs SET title = 'Re ' || title WHERE id >= '%1-' AND id < '%1-0450'").arg(prefix));
        ASSERT_TRUE(refreshed());
        const qint64 rows = number(QStringLiteral("SELECT count(*) FROM song_search_order"));
        if (highest > 0) {
            EXPECT_EQ(number(QStringLiteral("SELECT max(ord) FROM song_search_order")), rows * (qint64(1) << 32));
        } else {
            EXPECT_GT(number(QStringLiteral("SELECT min(ord) FROM song_search_order")), before);
        }
        EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_search_order WHERE ord <= 0")), 0);
        EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM song_search_order ORDER BY ord")),
                  texts(QStringLiteral("SELECT song_id FROM song_search_order ORDER BY title_key, song_id")));
        expectSameResults(gen, "numbered again");
    }
}

// A database made before the index existed lists every song as out of step
// when it opens, and the refresh fills the index from the stored rows.
TEST_F(SearchIndexTest, ExistingDatabaseGetsTheIndexAtOpen)
{
    Generator gen{3};
    addSongs(gen, 300, QStringLiteral("s"));
    runTask(dao_->refreshSongSearchIndex());
    sql(QStringLiteral("DROP TABLE song_search_fts"));
    sql(QStringLiteral("DROP TABLE song_search_order"));
    sql(QStringLiteral("DROP TABLE song_search_dirty"));
    dao_.reset();
    runTask(db_->close());
    db_ = openDatabase(dir_.filePath(QStringLiteral("tarlo.sqlite")));
    dao_ = std::make_unique<LibraryDao>(*db_);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_search_dirty")), 300);
    expectSameResults(gen, "reopened");
    // The rows were current: the refresh writes none and fills the index.
    EXPECT_EQ(runTask(dao_->refreshSongSearchIndex()), 0);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM song_search_order")), 300);
    expectSameResults(gen, "filled");
}

} // namespace
} // namespace tarlo::test
