// The version-keeping title line, measured with the platform's real fonts.

#include "common_widgets/version_keeping_line.h"

#include <QFont>
#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using Form = VersionLineLayout::Form;

// A fixed pixel size keeps the text size independent of the screen's resolution. The family is
// still the platform's default, so the tests mostly derive widths from measured text instead of
// fixed numbers.
QFont testFont()
{
    QFont font;
    font.setPixelSize(14);
    return font;
}

// The defaults describe the usual case: a single line with version keeping switched on.
VersionLineLayout layoutAt(const QString& text, double width, int maxLines = 1, bool keep = true)
{
    return layoutVersionLine({.text = text, .font = testFont(), .availableWidth = width, .maxLines = maxLines,
                              .keepVersion = keep});
}

TEST(VersionKeepingLine, KeepsAVersionTailWholeAndShortensTheHead)
{
    const QString title = QStringLiteral("A Rather Long Song Title (Live at Wembley)");
    const double whole = measuredLineWidth(title, testFont());
    const double tail = measuredLineWidth(QStringLiteral(" (Live at Wembley)"), testFont());
    // Room for the tail (under 55 %) and a part of the head.
    const double width = std::ceil(tail / 0.5);
    // If the whole title fitted, the layout would be the base form and the checks below would test
    // nothing.
    ASSERT_LT(width, whole);
    const VersionLineLayout line = layoutAt(title, width);
    EXPECT_EQ(line.form, Form::split);
    // The head is returned with its full text although it does not fit beside the tail; the split
    // form does not itself put an ellipsis in it.
    EXPECT_EQ(line.head, QStringLiteral("A Rather Long Song Title"));
    EXPECT_EQ(line.tail, QStringLiteral(" (Live at Wembley)")) << "with its leading space";
    EXPECT_EQ(line.direction, Qt::LeftToRight);
}

// Each row has one reason for the base form: a credit instead of a version, nothing but blanks
// before the bracket, a tail that takes too much of the line, the setting switched off, text that
// fits, or no tail at all.
TEST(VersionKeepingLine, TruncatesNormallyWhereNoTailIsKept)
{
    const QFont font = testFont();
    const struct {
        const char* name;
        const char* text;
        // A negative value stands for exactly the measured width, where the text just fits.
        double width; // 0: just under the whole text
        int maxLines;
        bool keep;
    } cases[] = {
        {"featured artist", "A Rather Long Song Title (feat. Somebody Else)", 0, 1, true},
        {"featured after a dash", "A Rather Long Song Title - ft. Somebody", 0, 1, true},
        {"with credit", "A Rather Long Song Title [with Somebody]", 0, 1, true},
        {"full-width credit", "A Rather Long Song Title （ｆｅａｔ． Somebody）", 0, 1, true},
        {"lenticular from", "A Rather Long Song Title 【from The Film】", 0, 1, true},
        {"a bracket alone", "(Live at Wembley Stadium in London)", 60, 1, true},
        {"blank head", "   (Live at Wembley Stadium in London)", 60, 1, true},
        {"tail above 55 %", "Song (Live at Wembley Stadium in London)", 0, 1, true},
        {"setting off", "A Rather Long Song Title (Live)", 120, 1, false},
        {"fits exactly", "A Rather Long Song Title (Live)", -1, 1, true},
        {"unbounded", "A Rather Long Song Title (Live)", std::numeric_limits<double>::infinity(), 1, true},
        {"no tail", "A Rather Long Song Title Without Any Version", 80, 1, true},
        {"two lines, tail above 55 %", "Song (Live at Wembley Stadium in London)", 0, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        const double whole = measuredLineWidth(text, font);
        // One pixel less than the whole makes the text overflow, so the base form in those rows
        // cannot be explained by the text fitting.
        const double width = c.width == 0 ? whole - 1 : (c.width < 0 ? whole : c.width);
        EXPECT_EQ(layoutAt(text, width, c.maxLines, c.keep).form, Form::base);
    }
}

TEST(VersionKeepingLine, FullWidthAndDashTailsAreKept)
{
    const struct {
        const char* text;
        const char* tail;
    } cases[] = {
        {"A Rather Long Song Title （Live）", " （Live）"},
        {"A Rather Long Song Title 【Remaster】", " 【Remaster】"},
        {"A Rather Long Song Title - 2011 Remaster", " - 2011 Remaster"},
        {"A Rather Long Song Title [Mono]", " [Mono]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // Ten pixels short forces a cut, while each tail stays small enough beside its long head
        // to be kept.
        const double width = measuredLineWidth(text, testFont()) - 10;
        const VersionLineLayout line = layoutAt(text, width);
        EXPECT_EQ(line.form, Form::split);
        // The tail starts at the space before the bracket or dash, so head and tail join up again
        // without a gap being added.
        EXPECT_EQ(line.tail, QString::fromUtf8(c.tail));
    }
}

// The direction comes from the head's own letters: the Latin "(Live)" at the end does not change
// it.
TEST(VersionKeepingLine, ARightToLeftHeadSetsTheDirection)
{
    const QString title = QStringLiteral("أغنية طويلة جدا للاختبار (Live)");
    const VersionLineLayout line = layoutAt(title, measuredLineWidth(title, testFont()) - 10);
    EXPECT_EQ(line.form, Form::split);
    EXPECT_EQ(line.direction, Qt::RightToLeft) << "even inside a left-to-right screen";

    // The first letter with a direction decides; digits, blanks and punctuation are passed over.
    // "123 abc שלום" is left-to-right because "a" comes first. Text with no such letter, like "123
    // !?", is neither, so one function is not the negation of the other and both are checked.
    const struct {
        const char* text;
        bool rtl;
        bool ltr;
    } starts[] = {
        {"abc", false, true},
        {"123 שלום", true, false},
        {"«שלום» abc", true, false},
        {"123 abc שלום", false, true},
        {"Ünïcode", false, true},
        {"", false, false},
        {"123 !?", false, false},
        {"ﷺ", true, false}, // Arabic presentation form
    };
    for (const auto& s : starts) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(startsWithRtl(QString::fromUtf8(s.text)), s.rtl);
        EXPECT_EQ(startsWithLtr(QString::fromUtf8(s.text)), s.ltr);
    }
}

TEST(VersionKeepingLine, SeveralLinesCutTheHeadAtTheLastLetterThatFits)
{
    const QFont font = testFont();
    // Four emoji joined by zero-width joiners: 11 UTF-16 units that form a single letter on
    // screen. A cut at an arbitrary unit would break it into separate people.
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const struct {
        const char* name;
        QString head;
    } cases[] = {
        {"words", QStringLiteral("Several words of a long title that will not fit in two short lines at all")},
        {"emoji at the cut", QStringLiteral("Family ") + family + family + family + family + family + family + family
                                 + family + QStringLiteral(" and more words after them here")},
        {"accents", QStringLiteral("Cafe\u0301 cafe\u0301 cafe\u0301 cafe\u0301 cafe\u0301 cafe\u0301 cafe\u0301 "
                                   "cafe\u0301 cafe\u0301 cafe\u0301")},
    };
    const QString tail = QStringLiteral(" (Live)");
    const double width = 120;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = c.head + tail;
        // The full text has to overflow two lines, otherwise it would come back unchanged in the
        // base form.
        ASSERT_FALSE(fitsInLines(text, font, width, 2));
        const VersionLineLayout line = layoutAt(text, width, 2);
        ASSERT_EQ(line.form, Form::shortened);
        // The shortened text is the kept part of the head, one ellipsis and the whole tail.
        EXPECT_TRUE(line.text.endsWith(QStringLiteral("\u2026") + tail)) << line.text.toStdString();
        EXPECT_TRUE(fitsInLines(line.text, font, width, 2));
        // The extra 1 is the ellipsis, a single UTF-16 unit; with the 7 units of " (Live)", 8 are
        // taken off the end.
        const QString kept = line.text.chopped(tail.size() + 1);
        ASSERT_TRUE(c.head.startsWith(kept));
        EXPECT_FALSE(kept.isEmpty());
        EXPECT_FALSE(kept.back().isSpace()) << "trailing white space is removed";
        // The cut lies between two letters, never inside one.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, c.head);
        graphemes.setPosition(kept.size());
        bool atBoundary = graphemes.isAtBoundary();
        // The kept text has lost its trailing blanks, so the place where the head was really cut
        // may lie further on. Stepping over the blanks that follow in the head gives that place.
        if (!atBoundary) {
            // Trimmed spaces end at a boundary too; find the untrimmed end.
            qsizetype end = kept.size();
            while (end < c.head.size() && c.head.at(end).isSpace()) {
                ++end;
            }
            graphemes.setPosition(end);
            atBoundary = graphemes.isAtBoundary();
        }
        EXPECT_TRUE(atBoundary);
        // The largest that fits: one more letter does not.
        QTextBoundaryFinder next(QTextBoundaryFinder::Grapheme, c.head);
        next.setPosition(kept.size());
        // Returns -1 when no boundary follows, in which case there is no longer candidate to try.
        const qsizetype longer = next.toNextBoundary();
        if (longer > 0) {
            QString more = c.head.left(longer);
            // Trimmed in the same way as the kept text, so that the two can be compared.
            while (!more.isEmpty() && more.back().isSpace()) {
                more.chop(1);
            }
            // When the next letter is a blank, trimming brings the candidate back to the kept
            // text, which is known to fit. Only a candidate that really adds a letter has to
            // overflow.
            if (more != kept) {
                EXPECT_FALSE(fitsInLines(more + QChar(0x2026) + tail, font, width, 2));
            }
        }
    }
}

// The counterpart of the shortening test: when the text fits, allowing two lines changes nothing
// and the version tail gets no special treatment.
TEST(VersionKeepingLine, SeveralLinesThatFitStayAsTheyAre)
{
    const QString text = QStringLiteral("Short title (Live)");
    EXPECT_EQ(layoutAt(text, 400, 2).form, Form::base);
}

} // namespace
} // namespace tarlo
