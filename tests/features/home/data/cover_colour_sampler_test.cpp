/*
 * Runs the cover colour sampler against PNG files, a store file and a worker in a temporary
 * folder, and counts how often it has to decode. A request is answered from the memory cache, then
 * from the store, and otherwise by a decode that waits for a place in the coordinator. The tests
 * look at the cache, the coordinator's queue and the file on disk to see which of these paths was
 * taken. The fixture builds the sampler on first use, so a test can prepare the cache or the file
 * before it starts.
 */
#include "features/home/data/cover_colour_sampler.h"

#include "features/home/data/cover_colour_store.h"
#include "features/home/data/cover_colour_worker.h"
#include "support/task_runner.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// The store file is tied to this text, and a read under another scope gives no entries.
constexpr char kScope[] = "aaaaaaaaaaaaaaaa";

// Real cover files, a real worker and its store file, the real coordinator.
class CoverColourSamplerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        worker_ = std::make_shared<BackgroundCoverColourWorker>();
        store_ = std::make_shared<FileCoverColourStore>(worker_, QString::fromLatin1(kScope), storePath());
    }
    // The sampler goes first because it still uses the store and its worker. A test that never
    // called sampler() has none to dispose.
    void TearDown() override
    {
        if (sampler_) {
            runTask(sampler_->dispose());
        }
        runTask(worker_->dispose());
    }
    QString storePath() const { return coverColourFilePath(dir_.path()); }
    // A 48 x 48 cover of one colour; `hole` leaves its top-left corner clear.
    QString cover(const char* id, QColor colour, bool hole = false)
    {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(colour);
        // A 16 x 16 corner of a 48 x 48 image is exactly one cell of the 3 x 3 colour grid, so one
        // cell has no colour at all while the other eight are full.
        if (hole) {
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    image.setPixelColor(x, y, Qt::transparent);
                }
            }
        }
        const QString path = dir_.filePath(QString::fromLatin1(id) + QStringLiteral(".png"));
        EXPECT_TRUE(image.save(path));
        files_.insert(QString::fromLatin1(id), path);
        return path;
    }
    // Created on the first call and again after sampler_ is reset, each time with the store_ that
    // is current then. Whatever should be found at start must be in the file before that call.
    CoverColourSampler& sampler()
    {
        if (!sampler_) {
            CoverColourDecode decode = [this](QString id, qint64 revision) -> QCoro::Task<std::optional<CoverColourField>> {
                // Counted before the file is looked at, so a decode that finds nothing counts too.
                ++decodes_;
                if (beforeDecode_) {
                    beforeDecode_(id, revision);
                }
                // An id that cover() never registered gets a path where no file exists, which is
                // how a test asks for a missing cover.
                QStringList candidates;
                candidates.append(files_.value(id, dir_.filePath(QStringLiteral("missing.png"))));
                return decodeCoverColourField(candidates, worker_);
            };
            sampler_ = std::make_unique<CoverColourSampler>(decode, cache_, coordinator_, store_);
        }
        return *sampler_;
    }
    std::optional<CoverColourField> valueOf(const std::shared_ptr<CoverColourRequest>& request)
    {
        return runTask(request->value());
    }

    QTemporaryDir dir_;
    std::shared_ptr<BackgroundCoverColourWorker> worker_;
    std::shared_ptr<FileCoverColourStore> store_;
    // Two loads may hold a lease at once; a third has to queue.
    std::shared_ptr<CoverArtLoadCoordinator> coordinator_ = std::make_shared<CoverArtLoadCoordinator>(2, 0);
    CoverColourFieldCache cache_;
    std::unique_ptr<CoverColourSampler> sampler_;
    QHash<QString, QString> files_;
    int decodes_ = 0;
    // Runs inside the decode, before the image is read, so a test can change the store while a job
    // is under way.
    std::function<void(const QString&, qint64)> beforeDecode_;
};

TEST_F(CoverColourSamplerTest, TwoViewsOfOneCoverShareOneDecodeAtTheMostUrgentPriority)
{
    cover("c1", QColor(200, 40, 10));
    auto background = sampler().request(QStringLiteral("c1"), CoverArtLoadPriority::background, 1);
    auto visible = sampler().request(QStringLiteral("c1"), CoverArtLoadPriority::visible, 1);
    // Same id and revision, so the second request joins the job of the first and raises it from
    // background to visible.
    EXPECT_EQ(sampler().jobCount(), 1);
    EXPECT_EQ(coordinator_->currentPriority(QStringLiteral("tint:c1:r1:600")), CoverArtLoadPriority::visible);
    const auto first = valueOf(background);
    const auto second = valueOf(visible);
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->revision, 1);
    // Index 4 is the middle of the nine cells. The fill 200, 40, 10 is C8, 28, 0A in hex, with
    // full alpha in front.
    EXPECT_EQ(first->colours[4], 0xFFC8280Au);
    EXPECT_EQ(decodes_, 1);
    // Now from memory, and a lower revision is answered by it too.
    EXPECT_EQ(valueOf(sampler().request(QStringLiteral("c1"), CoverArtLoadPriority::visible, 0)), first);
    EXPECT_EQ(decodes_, 1);
    // The store has it for the next start.
    runTask(store_->flush());
    // Read straight from disk, which is why the flush has to be awaited first.
    EXPECT_EQ(readCoverColourFile(storePath(), QString::fromLatin1(kScope)).size(), 1);
}

TEST_F(CoverColourSamplerTest, EachRevisionIsAJobOfItsOwnAndANewerCachedOneAnswersAtOnce)
{
    // Revision 3 is put in the cache before anything asks for 2. The request is then closed as
    // soon as it is made, and no job is started for it.
    CoverColourField newer = CoverColourField::solid(0xFF112233u);
    newer.revision = 3;
    cache_.put(QStringLiteral("c3"), newer);
    auto older = sampler().request(QStringLiteral("c3"), CoverArtLoadPriority::visible, 2);
    EXPECT_FALSE(older->isOpen());
    EXPECT_EQ(valueOf(older)->revision, 3);
    EXPECT_EQ(sampler().jobCount(), 0);

    cover("c4", QColor(90, 60, 30));
    auto plain = sampler().request(QStringLiteral("c4"), CoverArtLoadPriority::visible, 0);
    auto third = sampler().request(QStringLiteral("c4"), CoverArtLoadPriority::background, 3);
    // Revisions 0 and 3 of one cover must not be merged, or one caller would get colours sampled
    // for the other revision.
    EXPECT_EQ(sampler().jobCount(), 2);
    // Only the key of a revision above 0 names it.
    EXPECT_EQ(coordinator_->currentPriority(QStringLiteral("tint:c4:600")), CoverArtLoadPriority::visible);
    EXPECT_EQ(coordinator_->currentPriority(QStringLiteral("tint:c4:r3:600")), CoverArtLoadPriority::background);
    EXPECT_EQ(valueOf(plain)->revision, 0);
    EXPECT_EQ(valueOf(third)->revision, 3);
    EXPECT_EQ(decodes_, 2);
    // Both jobs have ended by now, and the cache holds the higher revision of the two.
    EXPECT_EQ(cache_.peek(QStringLiteral("c4"))->revision, 3);
}

TEST_F(CoverColourSamplerTest, NoFileOrAnEmptyCellGivesNoField)
{
    cover("holed", QColor(10, 10, 10), true);
    EXPECT_FALSE(valueOf(sampler().request(QStringLiteral("absent"), CoverArtLoadPriority::visible)));
    EXPECT_FALSE(valueOf(sampler().request(QStringLiteral("holed"), CoverArtLoadPriority::visible)));
    // Both requests got as far as a decode. The single clear cell makes the whole field fail, and
    // the failure leaves nothing in the cache.
    EXPECT_EQ(decodes_, 2);
    EXPECT_FALSE(cache_.peek(QStringLiteral("holed")));
}

TEST_F(CoverColourSamplerTest, AWithdrawnWaitingJobIsNotDecoded)
{
    cover("c2", QColor(1, 2, 3));
    // Start-up is over before the places are taken, so the request below is held back by the
    // coordinator alone.
    runTask(sampler().ready());
    // Both places are taken.
    CoverArtLoadInterest a = coordinator_->registerInterest(QStringLiteral("a"), CoverArtLoadPriority::critical);
    CoverArtLoadInterest b = coordinator_->registerInterest(QStringLiteral("b"), CoverArtLoadPriority::critical);
    CoverArtLoadLease first = runTask(coordinator_->acquire(QStringLiteral("a")));
    CoverArtLoadLease second = runTask(coordinator_->acquire(QStringLiteral("b")));
    auto request = sampler().request(QStringLiteral("c2"), CoverArtLoadPriority::visible);
    // Waits until the job is really in the queue; a cancel before that would test a different
    // path.
    ASSERT_TRUE(test::waitUntil([&] { return coordinator_->queuedCount() == 1; }));
    request->cancel();
    // A cancelled request still completes, with no value, so its caller does not hang.
    EXPECT_FALSE(valueOf(request));
    ASSERT_TRUE(test::waitUntil([&] { return coordinator_->queuedCount() == 0; }));
    // Both places must be free again, or the next request would wait behind them.
    first.release();
    second.release();
    // A later request of the same cover is a new job and decodes.
    EXPECT_TRUE(valueOf(sampler().request(QStringLiteral("c2"), CoverArtLoadPriority::visible)));
    // One decode for two requests: the cancelled one never reached the decode function.
    EXPECT_EQ(decodes_, 1);
}

TEST_F(CoverColourSamplerTest, AnOlderRevisionSampledLateIsHandedOnButNotKept)
{
    cover("c3", QColor(50, 60, 70));
    CoverColourField newer = CoverColourField::solid(0xFF123456u);
    newer.revision = 3;
    // Saves revision 3 while revision 2 is being decoded, as if a newer sample had come in
    // meanwhile.
    beforeDecode_ = [this, newer](const QString& id, qint64) { store_->save(id, newer); };
    const auto sampled = valueOf(sampler().request(QStringLiteral("c3"), CoverArtLoadPriority::visible, 2));
    ASSERT_TRUE(sampled);
    // The caller gets the revision it asked for, but neither the cache nor the store takes it,
    // since the store already has 3.
    EXPECT_EQ(sampled->revision, 2);
    EXPECT_FALSE(cache_.peek(QStringLiteral("c3")));
    EXPECT_EQ(runTask(store_->lookup(QStringLiteral("c3")))->revision, 3);
    // Asked for revision 3, the stored field answers without a decode.
    beforeDecode_ = nullptr;
    EXPECT_EQ(valueOf(sampler().request(QStringLiteral("c3"), CoverArtLoadPriority::visible, 3)), newer);
    EXPECT_EQ(decodes_, 1);
}

TEST_F(CoverColourSamplerTest, AnotherAccountStartsFromAnEmptyStoreAndRewritesTheFile)
{
    cover("c4", QColor(90, 90, 90));
    ASSERT_TRUE(valueOf(sampler().request(QStringLiteral("c4"), CoverArtLoadPriority::visible)));
    // The sampler is disposed before it is dropped, and by then its entry has to be in the file,
    // as the next check reads it without a flush.
    runTask(sampler_->dispose());
    sampler_.reset();
    ASSERT_EQ(readCoverColourFile(storePath(), QString::fromLatin1(kScope)).size(), 1);

    // Signed in as someone else: a new store and sampler, an empty cache.
    cache_.clear();
    // The old worker is ended before a new one opens the same path, so it can't write the first
    // account's entries over the second's.
    runTask(worker_->dispose());
    worker_ = std::make_shared<BackgroundCoverColourWorker>();
    store_ = std::make_shared<FileCoverColourStore>(worker_, QStringLiteral("bbbbbbbbbbbbbbbb"), storePath());
    runTask(sampler().ready());
    EXPECT_FALSE(cache_.peek(QStringLiteral("c4")));
    cover("c5", QColor(5, 5, 5));
    ASSERT_TRUE(valueOf(sampler().request(QStringLiteral("c5"), CoverArtLoadPriority::visible)));
    runTask(store_->flush());
    // The file belongs to one scope at a time. The write for the second account replaces it, and
    // the first account's c4 is gone.
    EXPECT_TRUE(readCoverColourFile(storePath(), QString::fromLatin1(kScope)).isEmpty());
    const CoverColourEntries theirs = readCoverColourFile(storePath(), QStringLiteral("bbbbbbbbbbbbbbbb"));
    ASSERT_EQ(theirs.size(), 1);
    EXPECT_EQ(theirs.front().first, QStringLiteral("c5"));
}

TEST_F(CoverColourSamplerTest, StoredFieldsPrimeTheCacheAtStart)
{
    CoverColourEntries stored;
    for (int i = 0; i < 600; ++i) {
        stored.append({QStringLiteral("k%1").arg(i), CoverColourField::solid(0xFF000000u | quint32(i))});
    }
    // Written before the first sampler() call, because the cache is filled from the file at start.
    // Entries stand oldest first, so k599 is the newest.
    writeCoverColourFile(storePath(), stored, QString::fromLatin1(kScope));
    runTask(sampler().ready());
    // The newest 512.
    EXPECT_FALSE(cache_.peek(QStringLiteral("k87")));
    // 600 stored less 512 kept leaves out k0 to k87, which makes k88 the oldest one in memory.
    EXPECT_TRUE(cache_.peek(QStringLiteral("k88")));
    // 599 is 0x257, the colour the loop gave this key.
    EXPECT_EQ(valueOf(sampler().request(QStringLiteral("k599"), CoverArtLoadPriority::visible)),
              CoverColourField::solid(0xFF000257u));
    EXPECT_EQ(decodes_, 0);
}

} // namespace
} // namespace tarlo
