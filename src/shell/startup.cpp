#include "shell/startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QStyleFactory>

#include "auth/keychain_store.h"
#include "auth/login_window.h"
#include "auth/master_password_manager.h"
#include "keys/key_store.h"
#include "platform/app_paths.h"
#include "platform/diagnostics.h"
#include "platform/errors.h"
#include "platform/program_arguments.h"
#include "platform/secure_bytes.h"
#include "shell/command_line_args.h"
#include "shell/command_line_mode.h"
#include "shell/export_mode.h"
#include "shell/main_window.h"
#include "shell/password_source_switch.h"
#include "shell/toolkit_language.h"
#include "storage/load_conf.h"
#include "storage/settings_db.h"
#include "ui/qt_prompts.h"
#include "ui/theme.h"

namespace kessvane::shell {

namespace {

constexpr long long DEFAULT_SECURE_PASSES = 3;

// The settings files: the folder of settings.db (the file itself is made on first use), then
// config.ini with its defaults and the security keys it may lack.
void prepare_settings() {
    platform::ensure_app_data_dir();
    storage::ensure_config();
    storage::set_security_defaults_if_unset(true, DEFAULT_SECURE_PASSES);
}

// The login gate. A setting that cannot be read counts as "login required".
bool pass_login_gate(platform::Context& ctx) {
    if (!storage::is_master_password_required(true)) return true;
    auth::LoginResult result = auth::login_gui(ctx);
    platform::wipe(result.password);
    return result.has_password();
}

void report_startup_failure(const char* step, const std::exception& e) {
    platform::report_failure(QStringLiteral("Start-up stopped at ") + QString::fromLatin1(step), e);
}

// The main window with a switch for each password source, until the user closes it.
void run_main_window(platform::Context& ctx) {
    MainWindow window(ctx, default_main_window_commands());
    attach_password_sources(window);
    QEventLoop loop;
    QObject::connect(&window, &MainWindow::closed, &loop, &QEventLoop::quit);
    // Owned by no window: in the middle of the screen rather than in its corner.
    ui::center_over(window, nullptr);
    window.show();
    loop.exec();
}

// The key pair is protected under the master password, so it can only be made once one is
// registered. A newcomer has none yet: rather than greet them with a failure, the pair waits
// until the login window has registered one (or for a later start). A store that cannot be
// reached counts as registered, so that the key store says what went wrong in its own box.
bool master_password_registered(platform::Context& ctx) {
    try {
        return !auth::is_master_password_empty(ctx.store);
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace

int run_startup(platform::Context& ctx, const QStringList& arguments) {
    // The key pair reports in its own boxes and never stops start-up.
    const bool keys_made = master_password_registered(ctx);
    if (keys_made) keys::generate_keys(ctx);
    try {
        prepare_settings();
    } catch (const std::exception& e) {
        report_startup_failure("the settings files", e);
        return EXIT_STARTUP_FAILED;
    }
    // The export mode asks for the master password itself, before any login.
    if (is_export_switch(arguments)) {
        try {
            return run_export_mode(ctx);
        } catch (const std::exception& e) {
            report_startup_failure("the private-key export", e);
            return EXIT_STARTUP_FAILED;
        }
    }
    try {
        if (!pass_login_gate(ctx)) return EXIT_LOGIN_REFUSED;
    } catch (const std::exception& e) {
        report_startup_failure("the login", e);
        return EXIT_STARTUP_FAILED;
    }
    if (!keys_made && master_password_registered(ctx)) keys::generate_keys(ctx);
    // The command-line container: a path given is served instead of the main window.
    if (!arguments.isEmpty()) {
        try {
            return run_command_line_mode(ctx, arguments.first());
        } catch (const std::exception& e) {
            report_startup_failure("the command-line container", e);
            return EXIT_STARTUP_FAILED;
        }
    }
    run_main_window(ctx);
    return 0;
}

int run_application(int argc, char** argv) {
    // Taken before QApplication, which removes the options it knows from argv.
    const QStringList arguments = platform::program_arguments(argc, argv);
    QApplication app(argc, argv);
    // Lets the desktop match the windows to kessvane.desktop and show its icon for them.
    QGuiApplication::setDesktopFileName(QStringLiteral("kessvane"));
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    const auto toolkit_texts = install_toolkit_japanese();
    ui::QtPrompts prompts;
    auth::KeychainStore store;
    platform::Context ctx{prompts, store, nullptr};
    return run_startup(ctx, arguments);
}

}  // namespace kessvane::shell
