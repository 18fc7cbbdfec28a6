#pragma once
// Shared by the keys tests: the real openssl tool, and a fresh installation with its own key
// pair made by the key store under a registered master password.

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "keys/key_pem.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "platform/context.h"
#include "platform/credential_store.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"

namespace kessvane::test {

// The last box of a verification that found no key accepting the signature.
inline const QString FINAL_FAILURE = QStringLiteral(
    "署名の検証に失敗しました。\n公開鍵が未登録か、ファイル/署名が改ざんされています。");

using namespace kessvane::platform;
using namespace kessvane::keys;

struct ToolRun {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolRun run_tool(const QString& program, const QStringList& args,
                        const QByteArray& input = {}) {
    QProcess p;
    p.start(program, args);
    ToolRun r;
    if (!p.waitForStarted()) {
        r.err = "cannot start " + program.toUtf8();
        return r;
    }
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    r.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Runs openssl and fails the test when it does not succeed.
inline QByteArray openssl(const QStringList& args, const QByteArray& input = {}) {
    ToolRun r = run_tool(QStringLiteral("openssl"), args, input);
    EXPECT_EQ(r.exit_code, 0) << args.join(u' ').toStdString() << ": " << r.err.toStdString();
    return r.out;
}

// What openssl prints as text (PEM), with the line ends of this system: CRLF on Windows.
inline QByteArray openssl_text(const QStringList& args, const QByteArray& input = {}) {
    return openssl(args, input).replace("\r\n", "\n");
}

// Key files made by `openssl genpkey`, kept in their own folder.
struct OpensslKey {
    QString private_pem;  // PKCS#8
    QString spki_pem;     // "PUBLIC KEY"
    QString pkcs1_pem;    // "RSA PUBLIC KEY"
};

inline OpensslKey make_openssl_key(const QString& dir, const QString& name, int bits) {
    OpensslKey k{QDir(dir).filePath(name + QStringLiteral(".key")),
                 QDir(dir).filePath(name + QStringLiteral("_spki.pem")),
                 QDir(dir).filePath(name + QStringLiteral("_pkcs1.pem"))};
    openssl({QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
             QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:%1").arg(bits),
             QStringLiteral("-out"), k.private_pem});
    openssl({QStringLiteral("pkey"), QStringLiteral("-in"), k.private_pem,
             QStringLiteral("-pubout"), QStringLiteral("-out"), k.spki_pem});
    openssl({QStringLiteral("rsa"), QStringLiteral("-in"), k.private_pem,
             QStringLiteral("-RSAPublicKey_out"), QStringLiteral("-out"), k.pkcs1_pem});
    return k;
}

// A public key in PEM export form with the modulus of the key in `key_file` (made even when
// `even_modulus`) and the public exponent `e`: the keys no tool generates (e = 1, an even e,
// an even modulus), built as a stranger would build them.
inline QByteArray public_key_with(const QString& key_file, BN_ULONG e, bool even_modulus = false) {
    const PKey source = parse_rsa_pem(read_bytes(key_file)).key;
    BIGNUM* n = nullptr;
    EXPECT_EQ(EVP_PKEY_get_bn_param(source.get(), OSSL_PKEY_PARAM_RSA_N, &n), 1);
    if (even_modulus) BN_add_word(n, 1);
    BIGNUM* exponent = BN_new();
    BN_set_word(exponent, e);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, exponent);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* built = nullptr;
    EXPECT_EQ(EVP_PKEY_fromdata_init(ctx), 1);
    EXPECT_EQ(EVP_PKEY_fromdata(ctx, &built, EVP_PKEY_PUBLIC_KEY, params), 1);
    const PKey key(built);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(exponent);
    BN_free(n);
    return public_key_pem(key.get());
}

// With e = 1 a "signature" is the padded digest itself (EMSA-PKCS1-v1_5, RFC 8017 9.2): anyone
// can make one that such a key accepts.
inline QByteArray forged_signature_for_e1(const QByteArray& content, int modulus_bytes) {
    const QByteArray digest_info =
        QByteArray::fromHex("3031300d060960864801650304020105000420") + sha256(content);
    QByteArray em(2, '\0');
    em[1] = 1;
    em += QByteArray(modulus_bytes - 3 - digest_info.size(), '\xff');
    em += '\0';
    return em + digest_info;
}

inline QByteArray with_crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

// A fresh installation: APPDATA in a temporary folder, a master password, the own key pair.
class Installation {
public:
    Installation() {
        store.secret = QStringLiteral("master-pw");
        generate_keys(ctx);
        EXPECT_EQ(prompts.of_kind(QStringLiteral("info")).size(), 1u) << "no key pair generated";
        prompts.expect_drained_and_reset();
    }
    QString file(const QString& name) const { return app.path(name); }

    TempAppData app;
    FakePrompts prompts;
    MemoryStore store;
    Context ctx{prompts, store, nullptr};
};

}  // namespace kessvane::test
