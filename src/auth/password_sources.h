#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "auth/password_source.h"

namespace kessvane::auth {

// What the window and the command line show around a source.
struct PasswordSourceTexts {
    QString button;      // the toolbar switch
    QString title;       // the title of its boxes, and its name in the mode line
    QString started;     // switched on: what the user does now
    QString stopped;     // switched off
    QString done_title;  // a password was taken from it
    QString delivered;
};

struct PasswordSourceKind {
    QString id;           // its name on the command line (--password-source ID)
    QString object_name;  // the toolbar switch's object name
    PasswordSourceTexts texts;
    std::function<std::shared_ptr<PasswordSource>()> make;
};

// Every source, in the order of the toolbar.
const std::vector<PasswordSourceKind>& password_sources();
// The source named `id`; nothing for an unknown name.
const PasswordSourceKind* find_password_source(const QString& id);

}  // namespace kessvane::auth
