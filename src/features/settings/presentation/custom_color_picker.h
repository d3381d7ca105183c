#pragma once

#include <QColor>
#include <QObject>
#include <QString>

namespace tarlo {

// The hex field's input filter: hexadecimal digits only, at most six.
QString filterHexInput(const QString& text);
// Six hex digits (after dropping "#" and white space) as an opaque colour.
std::optional<QRgb> parseHexColor(const QString& text);
// The low 24 bits, six upper-case digits.
QString hexTextOf(QRgb argb);

// "Pick a Custom Color": the colour as hue, saturation and brightness, and
// the hex field, which follows the colour only while it has no focus.
class CustomColorPickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double hue READ hue WRITE setHue NOTIFY colorChanged)
    Q_PROPERTY(double saturation READ saturation WRITE setSaturation NOTIFY colorChanged)
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY colorChanged)
    Q_PROPERTY(QColor color READ color NOTIFY colorChanged)
    Q_PROPERTY(QString hexText READ hexText NOTIFY hexTextChanged)
    Q_PROPERTY(bool hexFocused READ hexFocused WRITE setHexFocused NOTIFY hexTextChanged)
public:
    explicit CustomColorPickerModel(QColor initial, QObject* parent = nullptr);

    double hue() const { return hue_; }
    double saturation() const { return saturation_; }
    double value() const { return value_; }
    QColor color() const;
    QRgb argb() const { return color().rgba(); }
    QString hexText() const { return hexText_; }
    bool hexFocused() const { return hexFocused_; }

    void setHue(double hue);
    void setSaturation(double saturation);
    void setValue(double value);
    void setHexFocused(bool focused);
    // The field's text changed or was submitted; the text itself stays.
    Q_INVOKABLE void hexEdited(const QString& text);
    Q_INVOKABLE static QString filterHex(const QString& text) { return filterHexInput(text); }
    // Always opaque.
    Q_INVOKABLE qint64 resultValue() const { return qint64(argb() | 0xFF000000u); }

signals:
    void colorChanged();
    void hexTextChanged();

private:
    void setHsvFrom(QRgb argb);
    void refreshHex();

    double hue_ = 0;
    double saturation_ = 0;
    double value_ = 1;
    QString hexText_;
    bool hexFocused_ = false;
};

} // namespace tarlo
