#pragma once

#include <QString>
#include <optional>

#include "platform/secure_bytes.h"

namespace kessvane::auth {

// The secret behind the security keys, written for a person: its 32 bytes in Crockford's
// base 32 (digits and capital letters without I, L, O and U), then three check characters, in
// eleven groups of five joined by "-":
//
//     7ZQ4M-0K2VX-...-9T3HC
//
// The code exactly as shown is the password that containers sealed through a security key
// receive, so it opens them wherever a password is typed.
inline constexpr int RECOVERY_SECRET_SIZE = 32;

// The code of a secret of RECOVERY_SECRET_SIZE bytes.
QString recovery_code(const platform::SecureBytes& secret);

enum class RecoveryCodeProblem { Length, Character, Checksum };

struct ParsedRecoveryCode {
    std::optional<platform::SecureBytes> secret;  // set when the code is sound
    RecoveryCodeProblem problem = RecoveryCodeProblem::Length;
};

// Reads a code as a person may type it: small letters, spaces or no hyphens, O for 0 and I or L
// for 1. A typo is caught by the check characters (all but one in 32 768).
ParsedRecoveryCode parse_recovery_code(const QString& text);

// What is wrong with a typed code, for a box or an error line.
QString recovery_code_problem_text(RecoveryCodeProblem problem);

}  // namespace kessvane::auth
