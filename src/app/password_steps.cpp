/*
 * Takes one file through the password-mode steps. Sealing and opening hand the task and the run's
 * frozen settings to the container code and let its exceptions through; the two functions after
 * them turn what came back into a FileResult. On the encryption side that second step also
 * disposes of the source, so it has to be given the container that was sealed for the same task.
 */
#include "app/password_steps.h"

#include "container/container.h"

namespace kessvane::app {

container::EncryptedContainer seal_file(const FileTask& task, const RunSettings& settings,
                                        const platform::Work& work,
                                        const std::function<void()>& before_publish) {
    container::EncryptRequest request{task.path, settings.password_bytes(), settings.memo(),
                                      settings.form(), settings.keys};
    request.before_publish = before_publish;
    if (const platform::WalkedFile* walked = task.walked()) request.walked = *walked;
    return container::encrypt_container(request, work);
}

container::DecryptResult open_file(const FileTask& task, const RunSettings& settings,
                                   const platform::Work& work,
                                   const std::function<void()>& before_publish) {
    return container::decrypt_container_with_any(task.path, settings.password_bytes(),
                                                 settings.earlier_bytes(), settings.memo(), work,
                                                 settings.keys, before_publish, task.walked());
}

FileResult encrypted_file(platform::Context& ctx, const FileTask& task, const RunSettings& settings,
                          const container::EncryptedContainer& sealed) {
    container::Encrypted done;
    try {
        // delete_mode() is read inside the try, so a config error kept since the run began becomes
        // this file's failed result, after its container was sealed.
        done = container::dispose_of_source(ctx, task.path, sealed, settings.delete_mode());
    } catch (const platform::CancelledError&) {
        // Caught ahead of the catch-all, which would otherwise report a cancelled run as a failed
        // file.
        throw;
    } catch (...) {
        return failed_with(task.operation, task.path, std::current_exception());
    }
    if (done.disposal.kind == storage::SourceDisposal::Kind::Failed) {
        FileResult r = failed_with(task.operation, task.path, done.disposal.error);
        // Moved only after disposal.error was read; the failed result still carries the record of
        // the container.
        r.encrypted = std::move(done);
        return r;
    }
    FileResult r{task.operation, Outcome::Done};
    // Set before the switch, so NotVerified and SourceChanged results name their container too.
    r.output = done.container;
    switch (done.status) {
        case container::EncryptStatus::Done:
            break;
        case container::EncryptStatus::NotVerified:
            r.outcome = Outcome::Failed;
            r.reason = Reason::NotVerified;
            r.detail = done.not_verified;
            break;
        case container::EncryptStatus::SourceChanged:
            r.outcome = Outcome::Failed;
            r.reason = Reason::SourceChanged;
            break;
    }
    r.encrypted = std::move(done);
    return r;
}

FileResult decrypted_file(const FileTask& task, container::DecryptResult result) {
    FileResult r{task.operation, Outcome::Done};
    if (result.outcome != container::DecryptOutcome::Decrypted) {
        r.outcome = Outcome::Failed;
        r.reason = Reason::NotDecrypted;
        r.detail = result.reason;
    } else if (result.chain == container::ChainUpdate::WriteBackFailed) {
        // The plaintext was made, yet a failed write-back counts the file as failed; output still
        // says where the plaintext is.
        r.outcome = Outcome::Failed;
        r.reason = Reason::WriteBackFailed;
        r.output = result.output;
    } else {
        r.output = result.output;
    }
    r.decrypted = std::move(result);
    return r;
}

}  // namespace kessvane::app
