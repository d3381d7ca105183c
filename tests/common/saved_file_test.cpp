/*
 * Checks that saving over a file either replaces its content completely or throws and leaves the
 * old file as it was. The failure cases share one parameterised test, which reaches a full disk
 * through a small interface with two implementations: a limit on file size and a mounted tmpfs.
 * The order there matters: the old file is written while there is still room, the disk is made
 * full, and only then is the save tried.
 */
#include <gtest/gtest.h>

#include "common/file_system_exception.h"
#include "common/saved_file.h"
#include "support/file_size_limit.h"
#include "support/full_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {
namespace {

// A file that cannot be opened gives a marker text, so a failed comparison tells it apart from an
// empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT leaves only this helper, not the test that called it. The file is flushed and
// closed on return, so the content can be read back straight away.
void writePlain(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// A directory where no more bytes fit, however it was made full.
class FullDisk {
public:
    // The test owns either kind through a pointer to this base, so the destructor must be virtual
    // for the members of the derived class to be released.
    virtual ~FullDisk() = default;
    virtual QString directory() const = 0;
};

// Writes fail past a few bytes, with EFBIG; needs no privileges.
class FileSizeLimitedDirectory : public FullDisk {
public:
    // Kept apart from construction so that the test can write the old file before the limit
    // applies.
    void arm() { ASSERT_TRUE(limit_.arm()); }
    QString directory() const override { return dir_.path(); }

private:
    QTemporaryDir dir_;
    test::FileSizeLimit limit_;
};

// A real full file system; needs root and a kernel that lets this process mount.
class FullTmpfs : public FullDisk {
public:
    // Returns the failure instead of asserting, so that the test can skip where mounting is not
    // allowed.
    bool mount() { return tmpfs_.mount(); }
    void fill() { ASSERT_TRUE(tmpfs_.fill()); }
    QString directory() const override { return tmpfs_.directory(); }

private:
    test::FullTmpfs tmpfs_;
};

TEST(SavedFile, WritesTheContentWithTheAskedPermissionsAndLeavesNothingBeside)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    // With longer old content, an overwrite in place that did not truncate would leave a tail
    // behind.
    writePlain(path, "old content that is longer than the new one");

    saveFileReplacing(path, "{\"a\":1}\n", {.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner, .syncToDisk = true});

    EXPECT_EQ(readAll(path), QByteArray("{\"a\":1}\n"));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    // The mask drops the file type bits; 0600 is read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("state.json")});
}

TEST(SavedFile, AMissingFolderIsAFailureAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("absent/state.json"));
    EXPECT_THROW(saveFileReplacing(path, "x"), FileSystemException);
    EXPECT_FALSE(QFileInfo::exists(path));
}

enum class Filling { fileSizeLimit, tmpfs };

struct FullDiskCase {
    const char* name;
    Filling filling;
    bool syncToDisk;
    // With 64 bytes a buffered write can succeed and the error appears only at the flush; 100'000
    // bytes exceed the buffer, so the write itself can fail. Both must end in the same exception.
    qsizetype contentBytes; // below and above the file's write buffer
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type.
void PrintTo(const FullDiskCase& c, std::ostream* out)
{
    *out << c.name;
}

class SavedFileOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(SavedFileOnAFullDisk, KeepsTheOldFileAndReportsTheFailure)
{
    const FullDiskCase& c = GetParam();
    const QByteArray old("previous state");
    std::unique_ptr<FullDisk> disk;
    std::function<void()> makeFull;
    if (c.filling == Filling::fileSizeLimit) {
        auto limit = std::make_unique<FileSizeLimitedDirectory>();
        // The raw pointer stays valid after the move below, since only ownership passes to disk.
        // It is captured because FullDisk has no common call for becoming full.
        makeFull = [raw = limit.get()] { raw->arm(); };
        disk = std::move(limit);
    } else {
        auto tmpfs = std::make_unique<FullTmpfs>();
        if (!tmpfs->mount()) {
            GTEST_SKIP() << "mounting a tmpfs needs root";
        }
        makeFull = [raw = tmpfs.get()] { raw->fill(); };
        disk = std::move(tmpfs);
    }
    const QString path = QDir(disk->directory()).filePath(QStringLiteral("window_state.json"));
    writePlain(path, old);
    makeFull();
    // Listed after the filling, so a file that the filling itself adds does not count as left
    // behind by the save.
    const QString before = QDir(disk->directory()).entryList(QDir::Files).join(u' ');

    EXPECT_THROW(saveFileReplacing(path, QByteArray(c.contentBytes, 'n'), {.syncToDisk = c.syncToDisk}), FileSystemException);

    // Reading is not limited by either filling.
    EXPECT_EQ(readAll(path), old);
    EXPECT_EQ(QDir(disk->directory()).entryList(QDir::Files).join(u' '), before);
}

// GoogleTest needs the names from the last argument to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Fillings, SavedFileOnAFullDisk,
                         ::testing::Values(FullDiskCase{"LimitSmall", Filling::fileSizeLimit, false, 64},
                                           FullDiskCase{"LimitSmallSynced", Filling::fileSizeLimit, true, 64},
                                           FullDiskCase{"LimitLarge", Filling::fileSizeLimit, false, 100'000},
                                           FullDiskCase{"TmpfsSmall", Filling::tmpfs, false, 64},
                                           FullDiskCase{"TmpfsLarge", Filling::tmpfs, true, 100'000}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tarlo
