#include "shell/command_line_mode.h"

#include <QDir>

#include "keys/rsa_decryptor.h"
#include "keys/rsa_encryptor.h"
#include "platform/background_runner.h"
#include "platform/diagnostics.h"
#include "platform/file_kind.h"
#include "platform/prompts.h"
#include "platform/work.h"
#include "shell/command_line_args.h"
#include "shell/password_memo_window.h"
#include "shell/work_progress_window.h"
#include "ui/hidden_owner.h"

namespace kessvane::shell {

using namespace Qt::Literals::StringLiterals;

namespace {

void decrypt_rsa_container(platform::Context& ctx, const QString& path) {
    // No window of its own: the progress shows in a small one while the work runs.
    platform::BackgroundRunner runner;
    WorkProgressPanel progress(&runner);
    progress.float_while_running();
    platform::Context with_progress = ctx.with_runner(&runner);
    const std::optional<QString> output = keys::decrypt_file_with_dialog(with_progress, path);
    if (!output) return;  // the failure was reported in its own box
    ui::HiddenOwner owner;
    ctx.prompts.info(owner.get(), u"復号成功"_s,
                     u"復号に成功しました\n "_s + QDir::toNativeSeparators(*output));
}

}  // namespace

int run_command_line_mode(platform::Context& ctx, const QString& arg) {
    // The extension of the name itself: a hidden file called ".vqel" is no container.
    const platform::FileKind kind = platform::file_kind(argument_extension(arg));
    if (kind == platform::FileKind::Vqel) {
        password_memo_window(ctx, arg);
    } else if (kind == platform::FileKind::Rqel) {
        try {
            decrypt_rsa_container(ctx, arg);
        } catch (const platform::CancelledError& stop) {
            platform::plain_line(stop.message(), platform::Channel::Err);
            return 1;
        } catch (const std::exception& e) {
            platform::report_failure(
                QStringLiteral("RSA-mode decryption of the command-line container"), e);
            return 1;
        }
    }
    return 0;
}

}  // namespace kessvane::shell
