/*
 * Checks how equalizer presets leave and enter the app as files. One test derives export names
 * from preset names, writes a preset and reads the same bytes back. The other feeds files to the
 * importer in a temporary directory: sizes on both sides of the byte limit, text and JSON content,
 * and paths that are not regular files. The importer is a task, so it is run to its end with
 * runTask before its result or exception is looked at.
 */
#include <gtest/gtest.h>

#include "common/file_system_exception.h"
#include "features/equalizer/data/eq_preset_files.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace tarlo {
namespace {

using test::runTask;

// Everything but the name is fixed, so presets from here differ only in what the export name is
// derived from.
EqPreset named(const QString& name)
{
    EqConfiguration configuration = EqConfiguration::forMode(EqMode::advanced);
    configuration.filters = {{EqFilterType::peaking, 1000, 3.5, 1.41, true}};
    configuration.preampDb = -4;
    return EqPreset{QStringLiteral("u1"), name, configuration, std::nullopt, false};
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed open skips the write, and a short write returns fewer bytes than asked, so both
    // come back as false.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(EqPresetFiles, ExportedFilesAreNamedSafelyAndReadBack)
{
    // Separators and angle brackets become underscores one for one. Device names get a leading
    // underscore whatever their case, even with an extension. Names of only dots and spaces leave
    // nothing usable, so a fixed name stands in.
    const std::pair<const char*, const char*> names[] = {
        {"a/b:c", "a_b_c.tarlo-eq.json"},
        {"CON", "_CON.tarlo-eq.json"},
        {"con.txt", "_con.txt.tarlo-eq.json"},
        {"...", "Imported profile.tarlo-eq.json"},
        {" . . ", "Imported profile.tarlo-eq.json"},
        {"HD 600 <Harman>", "HD 600 _Harman_.tarlo-eq.json"},
    };
    for (const auto& [name, file] : names) {
        EXPECT_EQ(eqExportFileName(named(QString::fromUtf8(name))), QString::fromUtf8(file)) << name;
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const EqPreset preset = named(QStringLiteral("a/b:c"));
    // The returned path is the one to open, since the writer may add the suffix to the path it was
    // given.
    const QString written = writeEqPresetFile(dir.filePath(eqExportFileName(preset)), preset);
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("{\n  \"format\": \"tarlo-eq\"")) << bytes.left(40).toStdString();
    EXPECT_EQ(EqPreset::fromJson(parseOrderedJson(QString::fromUtf8(bytes))), preset);
    EXPECT_EQ(bytes, eqExportBytes(preset));

    // A chooser that dropped the suffix gets it back; a place that cannot be
    // written to fails and leaves nothing.
    EXPECT_EQ(writeEqPresetFile(dir.filePath(QStringLiteral("mine")), preset), dir.filePath(QStringLiteral("mine.tarlo-eq.json")));
    // The parent directory does not exist, and the writer must not create it on the way to
    // failing.
    EXPECT_THROW(writeEqPresetFile(dir.filePath(QStringLiteral("missing/x.tarlo-eq.json")), preset), FileSystemException);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing"))));
}

TEST(EqPresetFiles, ImportReadsRegularFilesUpToTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray filter = "Preamp: -3 dB\nFilter 1: ON PK Fc 1000 Hz Gain 3 dB Q 1\n";
    // Spaces pad the filter text to exactly the limit, so Over.txt, with one more space, is the
    // smallest file that has to be refused.
    QByteArray exact = filter + QByteArray(kEqImportByteLimit - filter.size(), ' ');
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Exact.txt")), exact));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Over.txt")), exact + ' '));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Preset.JSON")), eqExportBytes(named(QStringLiteral("Mine")))));
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("Room.txt")), filter));

    EXPECT_EQ(readEqImportFile(dir.filePath(QStringLiteral("Exact.txt"))).size(), kEqImportByteLimit);
    // A plain EXPECT_THROW could not look at the error code, hence the explicit catch.
    try {
        readEqImportFile(dir.filePath(QStringLiteral("Over.txt")));
        ADD_FAILURE() << "one byte over the limit";
    } catch (const EqImportException& error) {
        EXPECT_EQ(error.code(), EqImportErrorCode::tooLarge);
    }

    struct Case {
        const char* file;
        const char* name;
    };
    // A text filter has no name of its own and takes the file's, while an exported preset keeps
    // the name stored inside it: Preset.JSON gives "Mine". Either way the id is "preview", not the
    // exported "u1".
    for (const Case c : {Case{"Room.txt", "Room"}, Case{"Preset.JSON", "Mine"}}) {
        const EqImportResult result = runTask(importEqPresetFile(dir.filePath(QString::fromUtf8(c.file))));
        EXPECT_EQ(result.preset.name, QString::fromUtf8(c.name)) << c.file;
        EXPECT_EQ(result.preset.id, QStringLiteral("preview"));
    }
    EXPECT_EQ(eqImportNameFromFile(QStringLiteral("Preset.JSON")), QStringLiteral("Preset"));
    EXPECT_EQ(eqImportNameFromFile(QStringLiteral("Room.TxT")), QStringLiteral("Room"));
    // Only the last known suffix is removed, so "a.json.txt" keeps its ".json". An unknown one
    // such as ".md" stays part of the name.
    EXPECT_EQ(eqImportNameFromFile(QStringLiteral("a.json.txt")), QStringLiteral("a.json"));
    EXPECT_EQ(eqImportNameFromFile(QStringLiteral("notes.md")), QStringLiteral("notes.md"));

    // A FIFO without a writer and a device have no size and no end: refused
    // at once, never waited on.
    const QString fifo = dir.filePath(QStringLiteral("pipe.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {fifo, QStringLiteral("/dev/zero"), dir.path(), dir.filePath(QStringLiteral("absent.txt"))}) {
        EXPECT_THROW(runTask(importEqPresetFile(path)), FileSystemException) << path.toStdString();
    }
    // A link to a regular file is read as that file.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("Room.txt")), dir.filePath(QStringLiteral("Link.txt"))));
    // The preamp line does not count as a filter, which leaves one.
    EXPECT_EQ(runTask(importEqPresetFile(dir.filePath(QStringLiteral("Link.txt")))).preset.configuration.filters.size(), 1);
}

} // namespace
} // namespace tarlo
