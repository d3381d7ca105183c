#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>
#include <optional>

namespace tarlo {

// SHA-256 fed piece by piece (file contents as they arrive or are read).
// Backed by libcrypto (opened at the first hash), whose SHA-NI/AVX2 code
// hashes a file an order of magnitude faster than QCryptographicHash in
// Qt 6.4; without the library, by QCryptographicHash, with the same digest.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(QByteArrayView bytes);
    // The 64 lower-case hexadecimal digits; ends this hash (start a new one
    // for more data).
    QString hexResult();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Lower-case hexadecimal SHA-256 of the file's bytes; none when it cannot be
// opened or read.
std::optional<QString> sha256OfFile(const QString& path);

} // namespace tarlo
