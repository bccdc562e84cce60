/*
 * Hashes files with SHA-256 and checks Ed25519 signatures through OpenSSL. A signature check first
 * takes the raw key through big-number arithmetic that recovers the point's x from its y and turns
 * down unsuitable points; only a key that passes becomes an OpenSSL key and is used on the
 * message. That arithmetic runs on one object made for each check, which holds the modulus and
 * scratch space, so calls share no state. Hashing reports a file it cannot open or read by
 * throwing, while the key and signature checks answer false.
 */
#include "base/Crypto.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace base {

namespace {
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key ed25519Key(std::span<const std::uint8_t> publicKey) {
    if (publicKey.size() != 32) return {nullptr, EVP_PKEY_free};
    return {EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), EVP_PKEY_free};
}
}  // namespace

std::string sha256Hex(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The stream may leave errno at zero, which would read as success in the exception, so ENOENT
    // stands in.
    if (!in) throw std::system_error(errno ? errno : ENOENT, std::generic_category(), "cannot open " + path);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<char> block(1 << 20);
    for (;;) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        std::streamsize got = in.gcount();
        if (got > 0) EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(got));
        if (in.bad()) throw std::system_error(EIO, std::generic_category(), "cannot read " + path);
        // A short last block sets eof and ends the loop; a file of exactly 1 MiB fills the block
        // without eof, so a second read that gets 0 bytes ends it.
        if (got == 0 || in.eof()) break;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

namespace {
using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
Number number() { return {BN_new(), BN_free}; }

// Arithmetic in Ed25519's field, the integers modulo p = 2^255 - 19.
class Field {
public:
    Field() : ctx_(BN_CTX_new(), BN_CTX_free), p_(number()) {
        BN_set_bit(p_.get(), 255);
        BN_sub_word(p_.get(), 19);
    }
    bool ok() const { return ctx_ && p_; }
    const BIGNUM* p() const { return p_.get(); }
    Number mul(const BIGNUM* a, const BIGNUM* b) { return apply(BN_mod_mul, a, b); }
    Number add(const BIGNUM* a, const BIGNUM* b) { return apply(BN_mod_add, a, b); }
    Number sub(const BIGNUM* a, const BIGNUM* b) { return apply(BN_mod_sub, a, b); }
    Number pow(const BIGNUM* a, const BIGNUM* e) { return apply(BN_mod_exp, a, e); }
    Number inverse(const BIGNUM* a) {
        auto r = number();
        if (!BN_mod_inverse(r.get(), a, p_.get(), ctx_.get())) BN_zero(r.get());
        return r;
    }
    Number word(BN_ULONG w) {
        auto r = number();
        BN_set_word(r.get(), w);
        return r;
    }

private:
    template <typename Op>
    Number apply(Op op, const BIGNUM* a, const BIGNUM* b) {
        // Each result gets its own number, so calls can nest: an inner temporary lives until the
        // whole expression ends.
        auto r = number();
        op(r.get(), a, b, p_.get(), ctx_.get());
        return r;
    }
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx_;
    Number p_;
};

struct Point {
    Number x, y;
};
}  // namespace

bool validEd25519PublicKey(std::span<const std::uint8_t> publicKey) {
    if (publicKey.size() != 32) return false;
    Field f;
    if (!f.ok()) return false;
    std::uint8_t bytes[32];
    std::copy(publicKey.begin(), publicKey.end(), bytes);
    // The encoding is little-endian: the low 255 bits are y and the top bit of the last byte is
    // the parity of x, which must be cleared before y is read.
    const bool xOdd = bytes[31] & 0x80;
    bytes[31] &= 0x7f;
    auto y = number();
    BN_lebin2bn(bytes, 32, y.get());
    // 255 bits can also hold the 19 values from p to 2^255 - 1, which would repeat y = 0 to 18.
    if (BN_cmp(y.get(), f.p()) >= 0) return false;

    // The curve -x^2 + y^2 = 1 + d x^2 y^2 with d = -121665/121666: x^2 = (y^2 - 1) / (d y^2 + 1).
    auto one = f.word(1);
    auto d = f.sub(f.word(0).get(), f.mul(f.word(121665).get(), f.inverse(f.word(121666).get()).get()).get());
    auto yy = f.mul(y.get(), y.get());
    auto xx = f.mul(f.sub(yy.get(), one.get()).get(), f.inverse(f.add(f.mul(d.get(), yy.get()).get(), one.get()).get()).get());
    // A square root modulo p (p = 5 mod 8): xx^((p+3)/8), times sqrt(-1) = 2^((p-1)/4) if need be.
    auto exponent = number();
    BN_copy(exponent.get(), f.p());
    BN_add_word(exponent.get(), 3);
    BN_rshift(exponent.get(), exponent.get(), 3);
    // When xx is a square, this candidate squared is either xx or -xx, and in the second case the
    // factor sqrt(-1) turns the sign. Both exponents divide evenly: (p+3)/8 = 2^252 - 2 and
    // (p-1)/4 = 2^253 - 5.
    auto x = f.pow(xx.get(), exponent.get());
    if (BN_cmp(f.mul(x.get(), x.get()).get(), xx.get()) != 0) {
        BN_copy(exponent.get(), f.p());
        BN_sub_word(exponent.get(), 1);
        BN_rshift(exponent.get(), exponent.get(), 2);
        x = f.mul(x.get(), f.pow(f.word(2).get(), exponent.get()).get());
        if (BN_cmp(f.mul(x.get(), x.get()).get(), xx.get()) != 0) return false;  // not on the curve
    }
    if (BN_is_zero(x.get()) && xOdd) return false;  // -0: a second spelling
    // p is odd, so for a nonzero x exactly one of x and p - x is odd.
    if (BN_is_odd(x.get()) != xOdd) x = f.sub(f.word(0).get(), x.get());

    // Small order: eight times the point is the identity (0, 1).
    Point point{std::move(x), std::move(y)};
    // Three doublings multiply by 8. With y = 0, x is a square root of -1 and the point goes to
    // (0, -1), then to (0, 1), and stays there, so the key is refused.
    for (int i = 0; i < 3; ++i) {
        const BIGNUM *px = point.x.get(), *py = point.y.get();
        auto t = f.mul(d.get(), f.mul(f.mul(px, px).get(), f.mul(py, py).get()).get());
        auto nx = f.mul(f.add(f.mul(px, py).get(), f.mul(py, px).get()).get(), f.inverse(f.add(one.get(), t.get()).get()).get());
        auto ny = f.mul(f.add(f.mul(py, py).get(), f.mul(px, px).get()).get(), f.inverse(f.sub(one.get(), t.get()).get()).get());
        point = {std::move(nx), std::move(ny)};
    }
    return !(BN_is_zero(point.x.get()) && BN_is_one(point.y.get()));
}

bool verifyEd25519(std::span<const std::uint8_t> publicKey, std::string_view message,
                   std::span<const std::uint8_t> signature) {
    if (signature.size() != 64) return false;
    if (!validEd25519PublicKey(publicKey)) return false;
    Key key = ed25519Key(publicKey);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // No digest is named because Ed25519 does its own hashing, which is also why the message goes
    // in as one piece.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace base
