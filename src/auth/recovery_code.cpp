/*
 * Turns a 32-byte secret into a code for people to type, and back. Both directions pass the bits
 * through a small buffer, highest first, eight per byte and five per character. Both also use
 * check_value, so a code is accepted only when the secret decoded from it hashes to the check
 * characters typed. A bad code comes back as a RecoveryCodeProblem rather than an exception, and
 * recovery_code_problem_text words it for the user.
 */
#include "auth/recovery_code.h"

#include <QCryptographicHash>
#include <vector>

#include "platform/crypto.h"
#include "platform/errors.h"

namespace kessvane::auth {

namespace {

constexpr char ALPHABET[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr int BITS_PER_CHAR = 5;
// Rounded up: 256 bits need 52 characters, and 3 check characters make 55, or eleven full groups.
constexpr int SECRET_CHARS = (RECOVERY_SECRET_SIZE * 8 + BITS_PER_CHAR - 1) / BITS_PER_CHAR;
constexpr int CHECK_CHARS = 3;
constexpr int GROUP = 5;
constexpr int CODE_CHARS = SECRET_CHARS + CHECK_CHARS;
static_assert(CODE_CHARS % GROUP == 0);

// The value of a typed character; -1 for one outside the alphabet.
int char_value(QChar c) {
    const char16_t u = QChar(c).toUpper().unicode();
    if (u == u'O') return 0;
    if (u == u'I' || u == u'L') return 1;
    for (int i = 0; i < 32; ++i) {
        if (ALPHABET[i] == u) return i;
    }
    return -1;
}

// The check characters' value: the first 15 bits of a SHA-256 of the secret under its own label.
int check_value(const unsigned char* secret) {
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(QByteArrayView("kessvane recovery code check"));
    h.addData(QByteArrayView(reinterpret_cast<const char*>(secret), RECOVERY_SECRET_SIZE));
    const QByteArray digest = h.result();
    const int v =
        (static_cast<unsigned char>(digest[0]) << 8) | static_cast<unsigned char>(digest[1]);
    // Drops one of 16 bits; the 15 left fill three characters exactly.
    return v >> 1;
}

}  // namespace

QString recovery_code(const platform::SecureBytes& secret) {
    if (secret.size() != RECOVERY_SECRET_SIZE)
        throw platform::Error(QStringLiteral("recovery secret must be 32 bytes"));
    QString plain;
    plain.reserve(CODE_CHARS);
    unsigned buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        // Bits already written stay above the wanted ones, and the mask hides them. A first byte
        // of FF gives 11111, or "Z", and leaves three bits for the next round.
        buffer = (buffer << 8) | secret.data()[i];
        bits += 8;
        while (bits >= BITS_PER_CHAR) {
            bits -= BITS_PER_CHAR;
            plain += QChar::fromLatin1(ALPHABET[(buffer >> bits) & 31U]);
        }
    }
    // 256 bits are 51 characters and one bit over. That bit moves up by four, so the last secret
    // character is "0" or "G".
    if (bits > 0) plain += QChar::fromLatin1(ALPHABET[(buffer << (BITS_PER_CHAR - bits)) & 31U]);
    const int check = check_value(secret.data());
    for (int i = CHECK_CHARS - 1; i >= 0; --i)
        plain += QChar::fromLatin1(ALPHABET[(check >> (i * BITS_PER_CHAR)) & 31]);
    QString code;
    for (int i = 0; i < CODE_CHARS; i += GROUP) {
        if (i > 0) code += u'-';
        code += plain.mid(i, GROUP);
    }
    platform::wipe(plain);
    return code;
}

ParsedRecoveryCode parse_recovery_code(const QString& text) {
    ParsedRecoveryCode parsed;
    std::vector<int> values;
    values.reserve(CODE_CHARS);
    for (const QChar c : text) {
        if (c == u'-' || c.isSpace()) continue;
        const int v = char_value(c);
        // Reported before the length is looked at, so a code with both faults is a Character
        // problem.
        if (v < 0) {
            parsed.problem = RecoveryCodeProblem::Character;
            return parsed;
        }
        values.push_back(v);
    }
    if (values.size() != CODE_CHARS) {
        parsed.problem = RecoveryCodeProblem::Length;
        return parsed;
    }
    platform::SecureBytes secret(RECOVERY_SECRET_SIZE);
    unsigned buffer = 0;
    int bits = 0;
    std::size_t out = 0;
    // 52 characters carry 260 bits: 32 bytes fill the secret exactly, and four padding bits stay
    // in the buffer for the test below.
    for (int i = 0; i < SECRET_CHARS; ++i) {
        buffer = (buffer << BITS_PER_CHAR) | static_cast<unsigned>(values[i]);
        bits += BITS_PER_CHAR;
        if (bits >= 8) {
            bits -= 8;
            secret.data()[out++] = static_cast<unsigned char>((buffer >> bits) & 0xFFU);
        }
    }
    // Joined highest first, the order in which recovery_code writes them.
    int check = 0;
    for (int i = 0; i < CHECK_CHARS; ++i)
        check = (check << BITS_PER_CHAR) | values[SECRET_CHARS + i];
    // The padding bits of the last secret character are zero in every code we write.
    if ((buffer & ((1U << bits) - 1U)) != 0 || check != check_value(secret.data())) {
        parsed.problem = RecoveryCodeProblem::Checksum;
        return parsed;
    }
    // The only place that sets the secret. problem keeps its default of Length even now, so
    // callers must test secret first.
    parsed.secret = std::move(secret);
    return parsed;
}

QString recovery_code_problem_text(RecoveryCodeProblem problem) {
    switch (problem) {
        case RecoveryCodeProblem::Length:
            return QStringLiteral("回復コードの長さが違います（5 文字ずつ 11 組です）。");
        case RecoveryCodeProblem::Character:
            return QStringLiteral("回復コードに使われない文字が含まれています。");
        case RecoveryCodeProblem::Checksum:
            return QStringLiteral(
                "回復コードが正しくありません。書き写し間違いがないか確かめてください。");
    }
    return {};
}

}  // namespace kessvane::auth
