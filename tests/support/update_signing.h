/*
 * Signs payloads with a libsodium key pair that is created at the first forRun() call and shared
 * for the rest of the process. envelope() wraps a payload together with the result of sign(), and
 * publicKeyBase64() gives the key that verifies it.
 */
#pragma once

// A release signing key pair made for this test run, and envelopes signed
// with it.

#include "common/ordered_json.h"

#include <QByteArray>
#include <QString>

#include <sodium.h>

namespace tarlo::test {

struct UpdateSigningKeys {
    QByteArray publicKey;
    QByteArray secretKey;

    static const UpdateSigningKeys& forRun()
    {
        // A local static is initialised once, even with several threads. If the lambda throws, the
        // next call tries again.
        static const UpdateSigningKeys keys = [] {
            // A repeated initialisation returns 1, so only a negative result is a failure.
            if (sodium_init() < 0) {
                throw std::runtime_error("sodium_init failed");
            }
            UpdateSigningKeys made;
            made.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
            made.secretKey.resize(crypto_sign_SECRETKEYBYTES);
            crypto_sign_keypair(reinterpret_cast<unsigned char*>(made.publicKey.data()),
                                reinterpret_cast<unsigned char*>(made.secretKey.data()));
            return made;
        }();
        return keys;
    }

    QString publicKeyBase64() const { return QString::fromLatin1(publicKey.toBase64()); }

    QByteArray sign(const QByteArray& payload) const
    {
        // A detached signature has a fixed size, so the length output can be null.
        QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(payload.constData()),
                             static_cast<unsigned long long>(payload.size()),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }

    // {"payload": base64(payload), "signature": base64(sign(payload))}
    QByteArray envelope(const QByteArray& payload) const
    {
        // Base64 text needs no JSON escaping, so plain concatenation is enough.
        return R"({"payload":")" + payload.toBase64() + R"(","signature":")" + sign(payload).toBase64() + R"("})";
    }
};

} // namespace tarlo::test
