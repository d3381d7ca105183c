/*
 * Runs the download quality prompt against a real settings database with scripted dialogs in place
 * of the screens. The fixture stores the mode "ask", and its callbacks count what the prompt
 * opens, so each test can check the returned choice, the dialogs shown and the preference saved
 * afterwards. The last test needs no database and covers the texts and the picker model.
 */
#include "features/downloads/data/download_quality_settings.h"
#include "features/downloads/presentation/download_quality_picker_model.h"

#include "database/daos/app_settings_dao.h"
#include "database/dao_test_fixture.h"

#include <QAbstractItemModelTester>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// The counters add up over the prompts of one test, so a later check covers the earlier calls too.
// GoogleTest builds a new fixture for each test, which resets them.
class QualityPromptTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        AppSettingsDao settings(*db_);
        // 192 and opus are recognisable values: one test expects the picker to receive opus,
        // another expects both to survive a switch to original quality.
        runTask(settings.setDownloadQualityMode(QStringLiteral("ask"), 192, QStringLiteral("opus")));
    }
    // Builds dialogs that answer at once: pick is what the picker returns, with nullopt for a
    // dismissal, and always is the reply to the follow-up question. The callbacks keep a pointer
    // to the fixture and must not outlive it.
    DownloadQualityDialogs dialogs(std::optional<DownloadQualityChoice> pick, bool always)
    {
        DownloadQualityDialogs result;
        result.screenAlive = [this] { return alive_; };
        result.showPicker = [this, pick](QString format, std::optional<DownloadQualityChoice> initial)
            -> QCoro::Task<std::optional<DownloadQualityChoice>> {
            pickerFormats_ << format;
            // Holds for each prompt in these tests: the picker is opened without a preselected
            // choice, even though a bit rate is stored.
            EXPECT_FALSE(initial);
            co_return pick;
        };
        result.askAlwaysUse = [this, always](DownloadQualityChoice) -> QCoro::Task<bool> {
            ++asked_;
            co_return always;
        };
        return result;
    }
    // Reads the database again on each call, so the tests see what was really saved.
    DownloadQualityPreference preference() { return runTask(readDownloadQualityPreference(*db_)); }

    bool alive_ = true;
    QStringList pickerFormats_;
    int asked_ = 0;
};

TEST_F(QualityPromptTest, AskEveryTimeMarksPromptedAndSavesNothing)
{
    // The last field is fromPreference. It is set here on purpose, to show that the prompt clears
    // it on a choice that came from the picker.
    const DownloadQualityChoice choice{QStringLiteral("128"), QStringLiteral("opus"), true};
    const auto picked = runTask(promptDownloadQuality(downloadQualitySettingsOf(*db_), dialogs(choice, false)));
    ASSERT_TRUE(picked);
    EXPECT_FALSE(picked->fromPreference);
    EXPECT_EQ(pickerFormats_, QStringList{QStringLiteral("opus")});
    EXPECT_EQ(asked_, 1);
    const auto saved = preference();
    EXPECT_TRUE(saved.prompted);
    EXPECT_EQ(saved.mode, DownloadQualityMode::ask);
    // Prompted: the picker opens every time, the question never again.
    runTask(promptDownloadQuality(downloadQualitySettingsOf(*db_), dialogs(choice, true)));
    // The second prompt would have answered yes to "always", but the question is not asked, so
    // asked_ stays at 1 while the picker count rises to 2.
    EXPECT_EQ(pickerFormats_.size(), 2);
    EXPECT_EQ(asked_, 1);
}

TEST_F(QualityPromptTest, AlwaysUseOriginalKeepsTheStoredBitRateAndFormat)
{
    runTask(promptDownloadQuality(downloadQualitySettingsOf(*db_), dialogs(DownloadQualityChoice::original(), true)));
    const auto saved = preference();
    EXPECT_EQ(saved.mode, DownloadQualityMode::original);
    // Original quality carries no bit rate or format of its own, so the stored 192 and opus stay
    // in place for a later return to transcoding.
    EXPECT_EQ(saved.maxBitRate, 192);
    EXPECT_EQ(saved.format, QStringLiteral("opus"));
    // Now the preference answers without a dialog.
    const auto again = runTask(promptDownloadQuality(downloadQualitySettingsOf(*db_), dialogs(std::nullopt, false)));
    // The scripted picker would return nullopt, so this answer can only come from the saved
    // preference. It carries fromPreference, unlike a picked one.
    EXPECT_EQ(again, DownloadQualityChoice::original(true));
    EXPECT_EQ(pickerFormats_.size(), 1);
}

TEST_F(QualityPromptTest, DismissedOrGoneScreensQueueNothing)
{
    EXPECT_EQ(runTask(promptDownloadQuality(downloadQualitySettingsOf(*db_), dialogs(std::nullopt, true))), std::nullopt);
    // A dismissed picker ends the prompt before the follow-up question.
    EXPECT_EQ(asked_, 0);
    alive_ = false;
    EXPECT_EQ(runTask(promptDownloadQuality(downloadQualitySettingsOf(*db_),
                                            dialogs(DownloadQualityChoice::original(), true))),
              std::nullopt);
    // The one opening is from the first call. With the screen gone the picker is not even shown,
    // and neither call marks the user as prompted, so the question is still to come.
    EXPECT_EQ(pickerFormats_.size(), 1);
    EXPECT_FALSE(preference().prompted);
}

TEST(DownloadQualityTextsTest, SavedValuesSuffixesAndPickerRows)
{
    EXPECT_EQ(preferenceFromChoice(DownloadQualityChoice::original()),
              (DownloadQualitySaved{std::nullopt, std::nullopt, DownloadQualityMode::original}));
    // The format is stored in lower case and the bit rate as a number, which makes AAC at "256" a
    // transcode to 256 and aac.
    EXPECT_EQ(preferenceFromChoice({QStringLiteral("256"), QStringLiteral("AAC")}),
              (DownloadQualitySaved{256, QStringLiteral("aac"), DownloadQualityMode::transcode}));
    // The suffix is meant for remembered choices. With fromPreference false, as in the last of
    // these checks, the message comes back unchanged, period included.
    const DownloadQualityChoice remembered{QStringLiteral("320"), QStringLiteral("mp3"), true};
    EXPECT_EQ(withDownloadQualitySuffix(QStringLiteral("Download queued."), remembered),
              QString::fromUtf8("Download queued \u00B7 320 kbps MP3"));
    EXPECT_EQ(withDownloadQualitySuffix(QStringLiteral("Queued"), remembered), QString::fromUtf8("Queued \u00B7 320 kbps MP3"));
    // Only one period is removed before the suffix is added, so "Queued.." keeps its first.
    EXPECT_EQ(withDownloadQualitySuffix(QStringLiteral("Queued.."), remembered), QString::fromUtf8("Queued. \u00B7 320 kbps MP3"));
    EXPECT_EQ(withDownloadQualitySuffix(QStringLiteral("Queued."), {QStringLiteral("320"), QStringLiteral("mp3"), false}),
              QStringLiteral("Queued."));

    // The initial format is in upper case and the model's in lower case, and the 192 row is still
    // the checked one.
    DownloadQualityPickerModel model(QStringLiteral("mp3"), DownloadQualityChoice{QStringLiteral("192"), QStringLiteral("MP3")});
    // Checks the model's consistency through its own interface and aborts the run on a violation
    // instead of recording a failed expectation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // One row for the original and five for the bit rates, highest first. Row 1 is therefore 320
    // and row 2 is 256, which the choiceAt checks below depend on.
    ASSERT_EQ(model.rowCount(), 6);
    QStringList keys;
    QStringList checked;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        keys << model.data(index, DownloadQualityPickerModel::KeyRole).toString();
        if (model.data(index, DownloadQualityPickerModel::CheckedRole).toBool()) {
            checked << model.data(index, DownloadQualityPickerModel::LabelRole).toString();
        }
    }
    EXPECT_EQ(keys, (QStringList{QStringLiteral("downloadQuality:original"), QStringLiteral("downloadQuality:320"),
                                 QStringLiteral("downloadQuality:256"), QStringLiteral("downloadQuality:192"),
                                 QStringLiteral("downloadQuality:128"), QStringLiteral("downloadQuality:96")}));
    EXPECT_EQ(checked, QStringList{QStringLiteral("192 kbps MP3")});
    EXPECT_EQ(model.data(model.index(0), DownloadQualityPickerModel::SubtitleRole).toString(),
              QStringLiteral("Lossless / as stored on server"));
    EXPECT_EQ(model.choiceAt(2), (DownloadQualityChoice{QStringLiteral("256"), QStringLiteral("mp3"), false}));
    EXPECT_EQ(alwaysUseQualityTexts(model.choiceAt(1)).title, QStringLiteral("Always download in 320 kbps MP3?"));
}

} // namespace
} // namespace tarlo::test
