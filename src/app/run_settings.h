#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <vector>

#include "container/chain_sealer.h"
#include "container/container_format.h"
#include "platform/file_kind.h"

namespace kessvane::app {

// Whether a plain file is sealed with the password or for a recipient's public key.
enum class Mode { Password, Rsa };

// What a run over several files works with, taken once when it starts: the fields as they were,
// the mode and the delete mode of the settings as they were. A change of any of them while the
// run goes on (the settings window stays usable) applies to the next run, so that one run never
// seals half its files one way and half the other.
class RunSettings {
public:
    // Reads the delete mode of config.ini now; a config.ini that cannot be read is told by each
    // disposal, as it would have been, and a password no container takes by each file that
    // needs it.
    RunSettings(Mode mode, const QString& password, const std::vector<QString>& earlier,
                QString memo, platform::ContainerForm form);
    ~RunSettings();
    RunSettings(const RunSettings&) = delete;
    RunSettings& operator=(const RunSettings&) = delete;

    Mode mode() const { return mode_; }
    const QString& password() const { return password_; }
    // The password as a container takes it; rethrows why it cannot (a character outside
    // ISO-8859-1), which each password-mode file then fails with.
    const QByteArray& password_bytes() const;
    // Passwords that still open containers sealed before a source's password changed.
    const std::vector<QByteArray>& earlier_bytes() const;
    const QString& memo() const { return memo_; }
    platform::ContainerForm form() const { return form_; }
    // config.ini's delete mode as the run began; rethrows why it could not be read.
    const QString& delete_mode() const;

    // Who signs and checks the chain blocks of the run's files: prepared once, before the
    // first file, on the run's thread; the workers share them unchanged.
    container::ChainKeys keys;

private:
    Mode mode_;
    QString password_;
    std::optional<container::PasswordBytes> password_bytes_;
    std::optional<container::PasswordsBytes> earlier_bytes_;
    std::exception_ptr password_error_;
    QString memo_;
    platform::ContainerForm form_;
    std::optional<QString> delete_mode_;
    std::exception_ptr delete_mode_error_;
};

}  // namespace kessvane::app
