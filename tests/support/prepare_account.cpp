// kv_prepare_account PASSWORD: readies a fresh account for kessvane-cli the way the first start
// of Kessvane does: PASSWORD becomes the master password in the operating system's credential
// store (as the login window registers it), then the key pair is made in the data folder
// (APPDATA). The command line itself does neither; scripts that drive it on a new account,
// such as the check that the Linux and Windows builds read each other's files, start here.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "auth/keychain_store.h"
#include "auth/master_password_manager.h"
#include "support/fake_prompts.h"
#include "keys/key_store.h"
#include "platform/context.h"
#include "platform/errors.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fputs("usage: kv_prepare_account PASSWORD\n", stderr);
        return 2;
    }
    try {
        kessvane::auth::KeychainStore store;
        kessvane::auth::set_master_password(store, args[1]);
        // The key pair reports in boxes: any box here is a failure to tell.
        kessvane::test::FakePrompts prompts;
        kessvane::platform::Context ctx{prompts, store};
        kessvane::keys::generate_keys(ctx);
        for (const kessvane::test::PromptCall& call : prompts.calls) {
            if (call.kind == u"error" || call.kind == u"warning") {
                std::fprintf(stderr, "kv_prepare_account: %s\n", qPrintable(call.text));
                return 1;
            }
        }
    } catch (const kessvane::platform::Error& e) {
        std::fprintf(stderr, "kv_prepare_account: %s\n", e.what());
        return 1;
    }
    return 0;
}
