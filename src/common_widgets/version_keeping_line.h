#pragma once

#include <QFont>
#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <limits>
#include <optional>

namespace tarlo {

// Whether the first strongly directional character of a text is
// right-to-left, respectively left-to-right.
bool startsWithRtl(const QString& text);
bool startsWithLtr(const QString& text);

// A title split into the part that may be shortened and a version tail
// ("(Live)", " - 2011 Remaster") that stays whole: none when the title has no
// tail, nothing before it, or the tail is a featured-artist style credit.
struct KeptVersionTail {
    QString head;
    QString tail; // with its leading space
    bool operator==(const KeptVersionTail&) const = default;
};
std::optional<KeptVersionTail> keptVersionTail(const QString& text);

namespace version_line_enums {
Q_NAMESPACE
enum class VersionLineForm {
    base,      // the text as it is, elided at its end
    split,     // one line: the head elided, then the whole tail
    shortened, // several lines: `text` (head cut at a letter, "…", tail)
};
Q_ENUM_NS(VersionLineForm)
} // namespace version_line_enums
using version_line_enums::VersionLineForm;

// How a title line is shown at a width.
struct VersionLineLayout {
    using Form = VersionLineForm;
    Form form = Form::base;
    QString head;
    QString tail;
    QString text;
    // The direction the head asks for; none: the surrounding one.
    std::optional<Qt::LayoutDirection> direction;
    bool operator==(const VersionLineLayout&) const = default;
};

struct VersionLineInputs {
    QString text;
    QFont font;
    // Infinite: unbounded.
    double availableWidth = std::numeric_limits<double>::infinity();
    int maxLines = 1;
    bool keepVersion = true;
};

VersionLineLayout layoutVersionLine(const VersionLineInputs& in);

// Text measures on throw-away layouts, widths rounded up to whole pixels.
double measuredLineWidth(const QString& text, const QFont& font);
// Whether `text` wrapped at `width` takes no more than `maxLines` lines.
bool fitsInLines(const QString& text, const QFont& font, double width, int maxLines);

// The line's layout for QML, recomputed when an input changes; a line that
// QML is still making sets all its inputs first and is laid out once.
class VersionKeepingLineModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY inputsChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY inputsChanged)
    // Negative or infinite: unbounded.
    Q_PROPERTY(double availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY inputsChanged)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY inputsChanged)
    Q_PROPERTY(bool keepVersion READ keepVersion WRITE setKeepVersion NOTIFY inputsChanged)
    Q_PROPERTY(tarlo::version_line_enums::VersionLineForm form READ form NOTIFY layoutChanged)
    Q_PROPERTY(QString head READ head NOTIFY layoutChanged)
    Q_PROPERTY(QString tail READ tail NOTIFY layoutChanged)
    Q_PROPERTY(QString shortenedText READ shortenedText NOTIFY layoutChanged)
    Q_PROPERTY(bool hasDirection READ hasDirection NOTIFY layoutChanged)
    Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY layoutChanged)

public:
    using QObject::QObject;

    QString text() const { return in_.text; }
    void setText(const QString& text);
    QFont font() const { return in_.font; }
    void setFont(const QFont& font);
    double availableWidth() const { return in_.availableWidth; }
    void setAvailableWidth(double width);
    int maxLines() const { return in_.maxLines; }
    void setMaxLines(int lines);
    bool keepVersion() const { return in_.keepVersion; }
    void setKeepVersion(bool keep);

    VersionLineForm form() const { return layout_.form; }
    QString head() const { return layout_.head; }
    QString tail() const { return layout_.tail; }
    QString shortenedText() const { return layout_.text; }
    bool hasDirection() const { return layout_.direction.has_value(); }
    bool rightToLeft() const { return layout_.direction == Qt::RightToLeft; }

    void classBegin() override { building_ = true; }
    void componentComplete() override;

signals:
    void inputsChanged();
    void layoutChanged();

private:
    void relayout();

    VersionLineInputs in_;
    VersionLineLayout layout_;
    bool building_ = false;
};

} // namespace tarlo
