#include "auth/keychain_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QString>

#include "auth/master_password_manager.h"
#include "platform/errors.h"

namespace kessvane::auth {

namespace {

QString service_name() {
    return QString::fromUtf16(SERVICE);
}
QString user_name_key() {
    return QString::fromUtf16(USER);
}

// Starts the job and waits for it; the job stays ours (no auto-delete) so that its result
// can be read after `finished`.
void run(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setKey(user_name_key());
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.start();
    // A job may finish inside start(); entering the loop then would wait forever.
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

[[noreturn]] void throw_store_error(const QKeychain::Job& job) {
    QString text = job.errorString();
    if (text.isEmpty()) text = QStringLiteral("credential store error %1").arg(job.error());
    throw platform::CredentialStoreError(text);
}

}  // namespace

std::optional<QString> KeychainStore::read() {
    QKeychain::ReadPasswordJob job(service_name());
    run(job);
    if (job.error() == QKeychain::EntryNotFound) return std::nullopt;
    if (job.error() != QKeychain::NoError) throw_store_error(job);
    return job.textData();
}

void KeychainStore::write(const QString& secret) {
    QKeychain::WritePasswordJob job(service_name());
    job.setTextData(secret);
    run(job);
    if (job.error() != QKeychain::NoError) throw_store_error(job);
}

void KeychainStore::remove() {
    QKeychain::DeletePasswordJob job(service_name());
    run(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
        throw_store_error(job);
    }
}

}  // namespace kessvane::auth
