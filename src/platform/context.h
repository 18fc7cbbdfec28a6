#pragma once

class QWidget;

namespace kessvane {

class Prompts;
class CredentialStore;

// What an operation that talks to the user needs: how to ask, where the master password
// lives, and which window owns the boxes it shows (nullptr: no window).
struct Context {
    Prompts& prompts;
    CredentialStore& store;
    QWidget* owner = nullptr;

    Context with_owner(QWidget* w) const { return Context{prompts, store, w}; }
};

}  // namespace kessvane
