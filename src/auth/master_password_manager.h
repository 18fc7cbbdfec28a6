#pragma once

#include <QString>

#include "platform/credential_store.h"

namespace kessvane::auth {

// The master password lives only in the credential store (service "Kessvane",
// user "master_user"), exactly as typed.
inline constexpr char16_t SERVICE[] = u"Kessvane";
inline constexpr char16_t USER[] = u"master_user";

void set_master_password(platform::CredentialStore& store, const QString& password);
bool is_master_password_empty(platform::CredentialStore& store);
bool verify_master_password(platform::CredentialStore& store, const QString& input_password);
void delete_master_password_entry(platform::CredentialStore& store);

}  // namespace kessvane::auth
