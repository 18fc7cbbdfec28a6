/*
 * Takes the user from a file and a public key to a sealed container next to the source. The source
 * is settled first, then the recipient is chosen from the available keys, and the key is loaded
 * and checked before any sealing work starts. Cancelling either choice returns nothing, while an
 * unusable source or key throws. The sealing itself runs through the context's runner.
 */
#include "keys/rsa_encryptor.h"

#include <QDir>
#include <QFileInfo>

#include "keys/key_decryptor.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "platform/prompts.h"
#include "platform/work.h"

namespace kessvane::keys {

std::optional<QString> encrypt_file_with_dialog(platform::Context& ctx,
                                                const std::optional<QString>& chosen) {
    const QString source =
        chosen ? *chosen
               : ctx.prompts.open_file(ctx.owner, QStringLiteral("暗号化するファイルを選択"),
                                       QString());
    if (source.isEmpty()) return std::nullopt;
    // Checked before the recipient chooser opens, so nobody picks a key for a source that cannot
    // be sealed.
    if (!platform::is_regular_file(source))
        throw platform::FileError(platform::not_regular_file_text(source));
    const std::optional<QString> key_path = choose_key_dialog(ctx);
    if (!key_path) return std::nullopt;
    platform::PKey key = load_recipient_key(ctx, *key_path);
    // read_back keeps its default of false, so the outcome can only be Encrypted and result.output
    // is enough to return. The request merely borrows the key, so key must outlive run_work.
    const RqelEncryptRequest request{source, rqel_path_for(source), key.get()};
    RqelEncryptResult result;
    platform::run_work(ctx.runner, [&](const platform::Work& work) {
        result = encrypt_for_recipient(request, work);
    });
    return result.output;
}

std::optional<QString> choose_key_dialog(platform::Context& ctx, QWidget* parent,
                                         const QString& label) {
    QWidget* owner = parent ? parent : ctx.owner;
    const std::vector<PublicKeyEntry> entries = list_available_public_keys();
    if (entries.empty()) {
        ctx.prompts.error(owner, no_public_key_box().title, no_public_key_box().text);
        return std::nullopt;
    }
    QStringList names;
    // The names keep the order of entries, which is what lets the chosen index be used on entries
    // below.
    for (const PublicKeyEntry& e : entries) names.append(e.name);
    const std::optional<int> chosen =
        ctx.prompts.choose_item(owner, QStringLiteral("公開鍵を選択"),
                                label.isEmpty()
                                    ? QStringLiteral("暗号化に使用する公開鍵を選択してください")
                                    : label,
                                names);
    // With three entries only 0, 1 and 2 pass; no choice or an index outside that range counts as
    // cancelled, which also keeps the cast below from wrapping a negative number.
    if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(entries.size())) return std::nullopt;
    return entries[static_cast<std::size_t>(*chosen)].path;
}

platform::BoxText no_public_key_box() {
    return {QStringLiteral("鍵エラー"), QStringLiteral("利用可能な公開鍵が見つかりません")};
}

platform::PKey load_rsa_key(const QString& path) {
    ParsedRsaKey parsed = parse_rsa_pem(platform::read_file(path));
    // The parser accepts private keys as well, so they have to be refused here.
    if (parsed.is_private) {
        throw platform::InvalidDataError(
            QStringLiteral("%1: 公開鍵ではありません").arg(QDir::toNativeSeparators(path)));
    }
    // A trusted key placed in the folder by hand, or any file named on the command line, has
    // passed no import: the check is made here, where the file key is about to be wrapped.
    require_fit_public_key(parsed.key.get(), QDir::toNativeSeparators(path));
    // The key is a member of a local, which a plain return would not move, so the move is spelled
    // out.
    return std::move(parsed.key);
}

platform::PKey load_recipient_key(platform::Context& ctx, const QString& path) {
    platform::PKey key = load_rsa_key(path);
    // Runs after load_rsa_key, so the comparison with the own private key is made only for a key
    // already found fit.
    if (is_own_public_key_file(path)) check_own_public_key(ctx);
    return key;
}

}  // namespace kessvane::keys
