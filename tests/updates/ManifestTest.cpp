// The release feed is outside input: a manifest is trusted only when it decodes exactly,
// names the maker's host over https, and carries a good signature by the release key.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/ChildProcess.h"
#include "base/Base64.h"
#include "base/Crypto.h"
#include "support/BlackBox.h"
#include "updates/AppVersion.h"
#include "updates/Base64Url.h"
#include "updates/ReleaseManifest.h"

namespace fs = std::filesystem;
using updates::ReleaseKey;
using updates::ReleaseManifest;

namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    return out;
}

ReleaseKey keyOf(std::string_view text) {
    ReleaseKey key{};
    auto bytes = hex(text);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

std::string asText(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// RFC 8032, section 7.1, TEST 1.
const char* test1Seed = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char* test1Public = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";

const char* makerHost = "updates.brisklet.test";

struct Scratch {
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "updates.XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

void write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Signs `payload` as the release tooling does: openssl pkeyutl -sign -rawin with TEST 1's
// private key, the seed wrapped in its PKCS#8 prefix.
std::optional<std::string> signWithTest1Key(const Scratch& scratch, const std::string& payload) {
    write(scratch / "key.der", asText(hex(std::string("302e020100300506032b657004220420") + test1Seed)));
    write(scratch / "payload", payload);
    auto pem = base::runChild({"openssl", "pkey", "-inform", "DER", "-in", scratch / "key.der", "-out", scratch / "key.pem"});
    if (!pem.exit.succeeded()) return std::nullopt;
    auto signed_ = base::runChild({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", scratch / "key.pem", "-in",
                                   scratch / "payload"});
    if (!signed_.exit.succeeded() || signed_.out.size() != 64) return std::nullopt;
    return updates::encodeBase64Url(std::vector<std::uint8_t>(signed_.out.begin(), signed_.out.end()));
}

ReleaseManifest sample() {
    return {.version = "1.4.0",
            .build = 42,
            .publishedAt = "2026-12-01",
            .downloadURL = "https://updates.brisklet.test/releases/Brisklet-1.4.0.tar.gz",
            .sha256 = "  E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855\n",
            .notes = std::vector<std::string>{"Faster switcher"},
            .signature = std::nullopt};
}

}  // namespace

TEST(Ed25519, VerifiesTheRfcVectorsAndNothingElse) {
    struct Vector {
        const char* publicKey;
        const char* message;
        const char* signature;
    };
    // RFC 8032, section 7.1: TEST 1, TEST 2 and TEST 3.
    const Vector vectors[] = {
        {test1Public, "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
        {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
         "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
    };
    for (const auto& v : vectors) {
        auto key = hex(v.publicKey);
        auto message = asText(hex(v.message));
        auto signature = hex(v.signature);
        EXPECT_TRUE(base::verifyEd25519(key, message, signature)) << v.publicKey;
        EXPECT_FALSE(base::verifyEd25519(key, message + "x", signature)) << v.publicKey;
        auto flipped = signature;
        flipped[10] ^= 1;
        EXPECT_FALSE(base::verifyEd25519(key, message, flipped)) << v.publicKey;
        auto shorter = signature;
        shorter.pop_back();
        EXPECT_FALSE(base::verifyEd25519(key, message, shorter)) << "63 bytes";
        auto longer = signature;
        longer.push_back(0);
        EXPECT_FALSE(base::verifyEd25519(key, message, longer)) << "65 bytes";
        EXPECT_FALSE(base::verifyEd25519(std::vector<std::uint8_t>(key.begin(), key.end() - 1), message, signature));
    }
    // Another vector's key, and 32 bytes that are no point of the curve (y = 2 has no x).
    auto other = hex(vectors[1].publicKey);
    EXPECT_FALSE(base::verifyEd25519(other, "", hex(vectors[0].signature)));
    auto notAPoint = std::vector<std::uint8_t>(32, 0);
    notAPoint[0] = 2;
    EXPECT_FALSE(base::verifyEd25519(notAPoint, "", hex(vectors[0].signature)));
}

TEST(Base64Url, ReadsOnlyTheCanonicalAlphabetAndPadding) {
    struct Case {
        const char* text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"", std::string()},
        {"Zg", std::string("f")},
        {"Zg==", std::string("f")},
        {"Zm8", std::string("fo")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"-_-_", std::string("\xfb\xff\xbf", 3)},
        {"+/+/", std::nullopt},      // the standard alphabet
        {"Zg=", std::nullopt},       // one "=" where two are needed
        {"Zm8==", std::nullopt},     // one too many
        {"Zm9v=", std::nullopt},     // padding a full group
        {"Z=g=", std::nullopt},      // "=" inside
        {"=", std::nullopt},
        {"Zm9vY", std::nullopt},     // length 5: leaves 1 when divided by 4
        {"Zm9vY===", std::nullopt},
        {"Zm 9v", std::nullopt},
        {"Zm9v\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = updates::decodeBase64Url(c.text);
        if (!c.bytes) {
            EXPECT_FALSE(got) << c.text;
        } else {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(asText(*got), *c.bytes) << c.text;
        }
    }
    for (std::size_t n = 0; n < 70; ++n) {
        std::vector<std::uint8_t> bytes(n);
        for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
        auto text = updates::encodeBase64Url(bytes);
        EXPECT_EQ(updates::decodeBase64Url(text), bytes) << n;
        EXPECT_EQ(updates::decodeBase64Url(text + std::string((4 - text.size() % 4) % 4, '=')), bytes) << n;
    }
}

TEST(ReleaseManifest, DecodesOnlyWellTypedDocuments) {
    const std::string url = R"("downloadURL": "https://updates.brisklet.test/r.tar.gz")";
    struct Case {
        std::string json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"version": "1.2", )" + url + "}", true},
        {R"({"version": "1.2", "build": null, "notes": null, "extra": [1], )" + url + "}", true},
        {R"({"version": "1.2", "build": -3, )" + url + "}", true},
        {R"({"version": "1.2", "build": 9223372036854775807, )" + url + "}", true},
        {R"({)" + url + "}", false},                                          // no version
        {R"({"version": null, )" + url + "}", false},
        {R"({"version": 1.2, )" + url + "}", false},
        {R"({"Version": "1.2", )" + url + "}", false},                        // keys are case-sensitive
        {R"({"version": "1.2"})", false},                                     // no download address
        {R"({"version": "1.2", "build": 42.0, )" + url + "}", false},         // a fraction
        {R"({"version": "1.2", "build": 4e1, )" + url + "}", false},          // an exponent
        {R"({"version": "1.2", "build": "42", )" + url + "}", false},
        {R"({"version": "1.2", "build": 9223372036854775808, )" + url + "}", false},
        {R"({"version": "1.2", "notes": "one line", )" + url + "}", false},
        {R"({"version": "1.2", "notes": ["a", 2], )" + url + "}", false},
        {R"({"version": "1.2", "sha256": 5, )" + url + "}", false},
        {R"({"version": "1.2", "signature": [], )" + url + "}", false},
        {R"({"version": "1.2", "publishedAt": 20261201, )" + url + "}", false},
        {R"(["version"])", false},
        {"<html>not a feed</html>", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ReleaseManifest::decode(c.json).has_value(), c.decodes) << c.json;

    auto build = ReleaseManifest::decode(R"({"version": "1.2", "build": -3, )" + url + "}");
    ASSERT_TRUE(build);
    EXPECT_EQ(build->build, -3);
}

TEST(ReleaseManifest, EncodesInKeyOrderAndReadsBackEqual) {
    ReleaseManifest m = sample();
    m.signature = "abc";
    EXPECT_EQ(m.encode(),
              R"({"version":"1.4.0","build":42,"publishedAt":"2026-12-01","downloadURL":"https://updates.brisklet.test/releases/Brisklet-1.4.0.tar.gz",)"
              R"("sha256":"  E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855\n","notes":["Faster switcher"],"signature":"abc"})");
    EXPECT_EQ(ReleaseManifest::decode(m.encode()), m);
    ReleaseManifest bare{.version = "2", .downloadURL = "https://x"};
    EXPECT_EQ(bare.encode(), R"({"version":"2","downloadURL":"https://x"})");
    EXPECT_EQ(ReleaseManifest::decode(bare.encode()), bare);
    EXPECT_NE(ReleaseManifest::decode(m.encode()), bare);
}

TEST(ReleaseManifest, SigningPayloadTakesVersionAndAddressAsStoredAndTheChecksumNormalized) {
    ReleaseManifest m = sample();
    EXPECT_EQ(m.signingPayload(),
              "1.4.0|42|https://updates.brisklet.test/releases/Brisklet-1.4.0.tar.gz|"
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    m.build.reset();
    m.sha256.reset();
    m.version = "1.4.0 ";
    EXPECT_EQ(m.signingPayload(), "1.4.0 |0|https://updates.brisklet.test/releases/Brisklet-1.4.0.tar.gz|");
    m.build = -7;
    EXPECT_EQ(m.signingPayload(), "1.4.0 |-7|https://updates.brisklet.test/releases/Brisklet-1.4.0.tar.gz|");
}

// A manifest signed here, now, by the release tooling's command, verifies with TEST 1's
// public key; every change to a signed field breaks it and the unsigned fields do not.
TEST(ReleaseManifest, SignatureMadeByOpensslVerifies) {
    Scratch scratch;
    ReleaseManifest m = sample();
    m.build = 0;
    auto signature = signWithTest1Key(scratch, m.signingPayload());
    if (!signature) GTEST_SKIP() << "openssl could not sign";
    const auto key = std::optional(keyOf(test1Public));
    m.signature = *signature;
    EXPECT_TRUE(updates::verifySignature(m, key));

    struct Case {
        const char* what;
        std::function<void(ReleaseManifest&)> change;
        bool verifies;
    };
    const Case cases[] = {
        {"build absent signs as 0", [](auto& m) { m.build.reset(); }, true},
        {"checksum in lower case, trimmed", [](auto& m) { m.sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"; }, true},
        {"notes and date are not signed", [](auto& m) { m.notes.reset(); m.publishedAt = "yesterday"; }, true},
        {"white space around the signature", [](auto& m) { *m.signature = "\n " + *m.signature + " \n"; }, true},
        {"with its padding", [](auto& m) { *m.signature += "=="; }, true},
        {"wrong padding", [](auto& m) { *m.signature += "="; }, false},
        {"standard alphabet", [](auto& m) {
             for (char& c : *m.signature) c = c == '-' ? '+' : c == '_' ? '/' : c;
             m.signature->replace(0, 1, "+");
         }, false},
        {"63 bytes", [](auto& m) { m.signature->resize(84); }, false},
        {"65 bytes", [](auto& m) { *m.signature += "A"; }, false},
        {"a length that leaves 1 by 4", [](auto& m) { *m.signature += "AAA"; }, false},
        {"no signature", [](auto& m) { m.signature.reset(); }, false},
        {"blank signature", [](auto& m) { m.signature = "  "; }, false},
        {"version with a trailing space", [](auto& m) { m.version += " "; }, false},
        {"another build", [](auto& m) { m.build = 1; }, false},
        {"another address", [](auto& m) { m.downloadURL += "?"; }, false},
        {"another checksum", [](auto& m) { m.sha256.reset(); }, false},
    };
    for (const auto& c : cases) {
        ReleaseManifest changed = m;
        c.change(changed);
        EXPECT_EQ(updates::verifySignature(changed, key), c.verifies) << c.what;
    }
    EXPECT_FALSE(updates::verifySignature(m, std::nullopt)) << "no key";
    EXPECT_FALSE(updates::verifySignature(m, keyOf("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c")))
        << "another key";
    ReleaseKey notAPoint{};
    notAPoint[0] = 2;
    EXPECT_FALSE(updates::verifySignature(m, notAPoint)) << "an invalid key";
}

TEST(ReleaseManifest, ReleaseKeyIsThirtyTwoBytesOfStandardBase64) {
    // TEST 1's public key as the build setting holds it.
    auto key = updates::releaseKeyFromBase64("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=");
    ASSERT_TRUE(key);
    EXPECT_EQ(*key, keyOf(test1Public));
    EXPECT_FALSE(updates::releaseKeyFromBase64(""));
    EXPECT_FALSE(updates::releaseKeyFromBase64("11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHUQ=="));  // 31 bytes
    EXPECT_FALSE(updates::releaseKeyFromBase64("not base64!"));
}

// Keys that would let anyone sign a release are absent, read by the program or given to the
// build: the identity and every other point of small order, in each of their spellings (y at
// or past p, a negative zero), and bytes that are no point. The forged signature R = identity,
// S = 0 verifies under no key.
TEST(ReleaseManifest, AKeyOfSmallOrderOrNotCanonicalIsNoKey) {
    struct Case {
        const char* name;
        const char* key;
        bool accepted;
    } cases[] = {
        {"RFC 8032 TEST 1", "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=", true},
        {"RFC 8032 TEST 2", "PUAXw+hDiVqStwqnTRt+vJyYLM8uxJaMwM1V8Sr0Zgw=", true},
        {"identity", "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},
        {"identity, y = p + 1", "7v///////////////////////////////////////38=", false},
        {"identity, x = -0", "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=", false},
        {"order 2, y = p - 1", "7P///////////////////////////////////////38=", false},
        {"order 4, y = 0", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},
        {"order 4, y = 0, x odd", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA=", false},
        {"order 4, y = p", "7f///////////////////////////////////////38=", false},
        {"order 8", "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/AU=", false},
        {"order 8, x odd", "JuiVj8KyJ7BFw/SJ8u+Y8NXfrAXTxjM5sTgCiG1T/IU=", false},
        {"order 8, the other y", "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA3o=", false},
        {"order 8, the other y, x odd", "xxdqcD1N2E+6PAt2DRBnDyogU/osOczGTsf9d5KsA/o=", false},
        {"not on the curve, y = 2", "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", false},
    };
    const fs::path check = fs::path(testing_support::testsSourcePath()).parent_path() / "cmake/CheckReleaseKey.cmake";
    std::vector<std::uint8_t> forged(64, 0);
    forged[0] = 1;  // R: the identity's encoding; S: zero
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto key = updates::releaseKeyFromBase64(c.key);
        EXPECT_EQ(key.has_value(), c.accepted);
        auto raw = base::decodeBase64(c.key).value_or(std::vector<std::uint8_t>{});
        EXPECT_EQ(base::validEd25519PublicKey(raw), c.accepted);
        EXPECT_FALSE(base::verifyEd25519(raw, "any release at all", forged));
        // The build's own check of the key it is given.
        auto configured = base::runChild({"cmake", "-DBRISKLET_RELEASE_KEY=" + std::string(c.key), "-P", check.string()},
                                         {}, {}, std::chrono::seconds(60));
        ASSERT_TRUE(configured.startError.empty()) << configured.startError;
        EXPECT_EQ(configured.exit.succeeded(), c.accepted) << configured.err;
    }
}

TEST(ReleaseManifest, DownloadsComeOnlyFromTheMakersHostOverHttps) {
    struct Case {
        const char* url;
        bool accepted;
    };
    const Case cases[] = {
        {"https://updates.brisklet.test/releases/b.tar.gz", true},
        {"HTTPS://UPDATES.Brisklet.TEST/releases/b.tar.gz", true},
        {"https://updates.brisklet.test:8443/b.tar.gz?x=1", true},
        {"http://updates.brisklet.test/b.tar.gz", false},
        {"ftp://updates.brisklet.test/b.tar.gz", false},
        {"https://user@updates.brisklet.test/b.tar.gz", false},
        {"https://user:secret@updates.brisklet.test/b.tar.gz", false},
        {"https://:secret@updates.brisklet.test/b.tar.gz", false},
        {"https://cdn.updates.brisklet.test/b.tar.gz", false},  // a subdomain
        {"https://updates.brisklet.test.evil.example/b.tar.gz", false},
        {"https://evil.example/updates.brisklet.test/b.tar.gz", false},
        {"https://evil.example#@updates.brisklet.test/", false},
        {"https:///b.tar.gz", false},
        {"updates.brisklet.test/b.tar.gz", false},
        {"https://updates.brisklet.test /b.tar.gz", false},
        {"https://updates.brisklet.test:/b", false},
        {"https://updates.brisklet.test:99999/b", false},
        {"https://updates.brisklet.test\\@evil.example/b", false},
        {"https://updates.brisklet.test\tx/b", false},
        {"", false},
    };
    for (const auto& c : cases) {
        ReleaseManifest m{.version = "1", .downloadURL = c.url};
        auto url = updates::safeDownloadURL(m, makerHost);
        EXPECT_EQ(url.has_value(), c.accepted) << c.url;
        if (url) {
            EXPECT_EQ(*url, c.url);
        }
    }
}

TEST(ReleaseManifest, ChecksumIsSixtyFourHexDigitsAnyCase) {
    const std::string digits = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    EXPECT_EQ(updates::normalizedSHA256(digits), digits);
    EXPECT_EQ(updates::normalizedSHA256(" \t" + std::string("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855") + "\r\n"),
              digits);
    EXPECT_FALSE(updates::normalizedSHA256(std::nullopt));
    EXPECT_FALSE(updates::normalizedSHA256(digits.substr(1)));           // 63
    EXPECT_FALSE(updates::normalizedSHA256(digits + "0"));               // 65
    EXPECT_FALSE(updates::normalizedSHA256("g" + digits.substr(1)));
    EXPECT_FALSE(updates::normalizedSHA256(digits.substr(0, 32) + " " + digits.substr(33)));
    EXPECT_FALSE(updates::normalizedSHA256(""));
}

TEST(Sha256, FileDigestMatchesSha256sum) {
    Scratch scratch;
    write(scratch / "empty", "");
    EXPECT_EQ(base::sha256Hex(scratch / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Across the 1 MiB block edge: one byte short, exact, one byte over.
    for (std::size_t size : {std::size_t(1 << 20) - 1, std::size_t(1 << 20), std::size_t(3 << 20) + 1}) {
        std::string bytes(size, '\0');
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 4099);
        write(scratch / "file", bytes);
        auto sum = base::runChild({"sha256sum", scratch / "file"});
        ASSERT_TRUE(sum.exit.succeeded());
        EXPECT_EQ(base::sha256Hex(scratch / "file"), sum.out.substr(0, 64)) << size;
    }
    EXPECT_THROW(base::sha256Hex(scratch / "missing"), std::system_error);
}
