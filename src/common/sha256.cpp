/*
 * Computes SHA-256 digests with libcrypto loaded at run time, or with QCryptographicHash when it
 * cannot be used. crypto() resolves the functions once, and each Sha256 picks its backend in the
 * constructor and stays with it. sha256OfFile feeds a file through one such object in pieces.
 */
#include "common/sha256.h"

#include <QCryptographicHash>
#include <QFile>

// Declarations only: the library is opened at the first hash.
#include <openssl/evp.h>

#include <dlfcn.h>

#include <new>
#include <optional>

namespace tarlo {
namespace {

static_assert(OPENSSL_VERSION_MAJOR == 3, "the library name below is that of OpenSSL 3");

// libcrypto is opened when the first hash starts, not linked: mapped and
// relocated at start-up it costs over a megabyte of memory to a run that
// hashes nothing.
struct Crypto {
    // The types come from the OpenSSL header, so calls through these pointers are checked against
    // the real signatures without linking the library.
    decltype(&EVP_MD_CTX_new) contextNew = nullptr;
    decltype(&EVP_MD_CTX_free) contextFree = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
};

template <typename Fn>
bool resolve(void* handle, Fn& out, const char* symbol)
{
    out = reinterpret_cast<Fn>(dlsym(handle, symbol));
    return out != nullptr;
}

// None when the library is missing: the hashes are then Qt's, with the same digest.
const Crypto* crypto()
{
    // A local static is set up once, even with several threads calling, and a failed load is
    // remembered as well. On success the handle stays open, because the pointers lead into the
    // library.
    static const std::optional<Crypto> loaded = []() -> std::optional<Crypto> {
        void* handle = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            return std::nullopt;
        }
        Crypto c;
        // All six functions or none: a partly filled table is never handed out.
        const bool ok = resolve(handle, c.contextNew, "EVP_MD_CTX_new")
            && resolve(handle, c.contextFree, "EVP_MD_CTX_free") && resolve(handle, c.sha256, "EVP_sha256")
            && resolve(handle, c.init, "EVP_DigestInit_ex") && resolve(handle, c.update, "EVP_DigestUpdate")
            && resolve(handle, c.final, "EVP_DigestFinal_ex");
        if (!ok) {
            dlclose(handle);
            return std::nullopt;
        }
        return c;
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace

struct Sha256::Impl {
    const Crypto* crypto = nullptr;
    EVP_MD_CTX* context = nullptr;
    std::optional<QCryptographicHash> fallback;
    // A context exists only when crypto is set, and it is freed by the library that made it.
    ~Impl()
    {
        if (context) {
            crypto->contextFree(context);
        }
    }
};

Sha256::Sha256()
    : impl_(std::make_unique<Impl>())
{
    impl_->crypto = crypto();
    if (!impl_->crypto) {
        impl_->fallback.emplace(QCryptographicHash::Sha256);
        return;
    }
    const Crypto& c = *impl_->crypto;
    impl_->context = c.contextNew();
    // impl_ is already built here, so a throw still frees the context through ~Impl.
    if (!impl_->context || c.init(impl_->context, c.sha256(), nullptr) != 1) {
        throw std::bad_alloc();
    }
}

// Defaulted here, where Impl is a complete type, as unique_ptr needs to delete it. A moved-from
// object has no impl_ and may only be destroyed or assigned to.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::addData(QByteArrayView bytes)
{
    if (bytes.isEmpty()) {
        return;
    }
    if (impl_->fallback) {
        impl_->fallback->addData(bytes);
        return;
    }
    impl_->crypto->update(impl_->context, bytes.data(), size_t(bytes.size()));
}

QString Sha256::hexResult()
{
    if (impl_->fallback) {
        return QString::fromLatin1(impl_->fallback->result().toHex());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    impl_->crypto->final(impl_->context, digest, &length);
    // The digest is raw bytes; its 32 bytes become 64 hexadecimal digits.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

std::optional<QString> sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        return std::nullopt;
    }
    Sha256 hash;
    // One buffer serves every read, so memory use does not grow with the file. With full reads,
    // 600000 bytes arrive as 262144, 262144 and 75712.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    while (true) {
        const qint64 count = file.read(buffer.data(), buffer.size());
        if (count < 0) {
            return std::nullopt;
        }
        // Zero is the end of the file. An empty file gets here at once and still yields a digest,
        // that of no data.
        if (count == 0) {
            break;
        }
        hash.addData(QByteArrayView(buffer.constData(), count));
    }
    return hash.hexResult();
}

} // namespace tarlo
