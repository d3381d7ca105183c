#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace tarlo {

// Whether the first bytes of a file (at most 32 are looked at) start like an
// image: JPEG, PNG, GIF, WebP, BMP, ICO, TIFF, AVIF or HEIF.
bool isImageSignature(const QByteArray& bytes);
// The same on a file's first 32 bytes; an unreadable file is no image.
bool isImageFile(const QString& path);

// The extension the system media art takes for these bytes (".jpg", ".png",
// ".gif", ".webp", ".bmp"), or none. Narrower than isImageSignature.
std::optional<QString> imageExtensionForBytes(const QByteArray& bytes);
bool hasImageSignature(const QString& path);

} // namespace tarlo
