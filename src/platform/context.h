#pragma once

class QWidget;

namespace kessvane::platform {

class Prompts;
class CredentialStore;
class Runner;

// What an operation that talks to the user needs: how to ask, where the master password
// lives, which window owns the boxes it shows (nullptr: no window), and how its long work
// runs.
struct Context {
    Prompts& prompts;
    CredentialStore& store;
    QWidget* owner = nullptr;
    // Runs the long work of an operation (nullptr: in place, reporting nowhere).
    Runner* runner = nullptr;

    Context with_owner(QWidget* w) const { return Context{prompts, store, w, runner}; }
    Context with_runner(Runner* r) const { return Context{prompts, store, owner, r}; }
};

}  // namespace kessvane::platform
