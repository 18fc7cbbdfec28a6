#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <ostream>

#include "container/blockchain.h"
#include "container/container.h"
#include "platform/context.h"
#include "platform/credential_store.h"
#include "support/fake_prompts.h"
#include "support/memory_store.h"
#include "support/test_env.h"
#include "support/whole_buffer_container.h"
#include "support/whole_buffer_xz.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kessvane::test {

using namespace kessvane::platform;
using namespace kessvane::container;

// The form a test's WAV switch stands for.
inline ContainerForm form_of(bool wav) {
    return wav ? ContainerForm::Wav : ContainerForm::Xz;
}

// A temporary APPDATA with a config.ini whose delete mode the test chooses, real files beside
// it, and FakePrompts for the dialogs. Boxes must name `owner` as their window.
class ContainerTest : public ::testing::Test {
protected:
    void TearDown() override { prompts.expect_drained_and_reset(); }

    void set_delete_mode(const char* mode) {
        write_bytes(QDir(env.app_dir()).filePath(QStringLiteral("config.ini")),
                    QByteArray("[general]\r\ndelete_mode = ") + mode + "\r\n");
    }
    QString make_file(const QString& name, const QByteArray& data) {
        const QString p = env.path(name);
        write_bytes(p, data);
        return p;
    }
    // Encrypts `source` as if it had been picked in the dialog.
    void encrypt_file(const QString& source, const QString& password, const QString& memo = {},
                      bool wav = false) {
        prompts.file(source);
        encrypt(ctx, password, memo, form_of(wav));
    }
    DecryptStatus decrypt_file(const QString& container, const QString& password,
                               const QString& memo = {}) {
        return decrypt(ctx, container, password, memo);
    }
    static QByteArray payload_of(const QString& vqel) { return xz_decompress(read_bytes(vqel)); }
    static Blockchain chain_of(const QString& vqel) { return chain_of_payload(payload_of(vqel)); }

    // The boxes shown so far, as "kind|title|text", each checked to belong to `owner`.
    std::vector<QString> boxes() const {
        std::vector<QString> out;
        for (const PromptCall& c : prompts.calls) {
            if (c.kind == u"open_file") continue;
            EXPECT_EQ(c.owner, owner) << c.kind.toStdString();
            out.push_back(c.kind + u'|' + c.title + u'|' + c.text);
        }
        return out;
    }

    TempAppData env;
    FakePrompts prompts;
    MemoryStore store;
    int owner_tag = 0;
    // Never shown: FakePrompts only compares it.
    QWidget* owner = reinterpret_cast<QWidget*>(&owner_tag);
    Context ctx{prompts, store, owner};
};

}  // namespace kessvane::test
