/*
 * Gives the fuzz targets and the seed writer one private scratch folder per process, a way to
 * report failures and a fixed test key. The folder is made on the first call of private_dir, which
 * also redirects APPDATA, and the other file helpers build their paths through it.
 * LLVMFuzzerInitialize forces that first call before a target runs, so code that looks up APPDATA
 * later finds the private folder.
 */
#include "fuzz_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>

#include "keys/key_pem.h"
#include "keys/key_store.h"
#include "keys/rsa_key.h"
#include "platform/errors.h"
#include "test_key.h"

namespace kessvane::fuzz {

using namespace kessvane::platform;
using namespace kessvane::keys;

namespace {

QByteArray private_dir_base() {
    const QByteArray chosen = qgetenv("KV_FUZZ_TMP");
    if (!chosen.isEmpty()) return chosen;
    if (QDir(QStringLiteral("/dev/shm")).exists()) return "/dev/shm";
    return QFile::encodeName(QDir::tempPath());
}

QString make_private_dir() {
    const QByteArray base = private_dir_base();
    QByteArray pattern = base + "/kv-fuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so afterwards pattern holds the real folder name
    // that is decoded and exported below.
    if (!mkdtemp(pattern.data())) fail("cannot make a private folder");
    const QString dir = QFile::decodeName(pattern);
    qputenv("APPDATA", pattern);
    std::atexit([] { QDir(private_dir()).removeRecursively(); });
    return dir;
}

}  // namespace

const QString& private_dir() {
    static const QString dir = make_private_dir();
    return dir;
}

QString private_path(const QString& name) {
    return private_dir() + u'/' + name;
}

QString write_private_file(const QString& name, QByteArrayView bytes) {
    const QString path = private_path(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), bytes.size()) != bytes.size()) {
        fail("cannot write an input file into the private folder");
    }
    return path;
}

QStringList private_entries() {
    QStringList names =
        QDir(private_dir())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // QDir's default order ignores case; the plain sort gives callers a fixed order to compare
    // whole lists against, such as x before x.rqel.
    names.sort();
    return names;
}

void clear_private_dir() {
    QDir dir(private_dir());
    for (const QString& name : private_entries()) {
        const QString path = dir.filePath(name);
        // isDir follows links, so without the second test a link to a folder would have its target
        // emptied instead of being removed itself.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink()) {
            QDir(path).removeRecursively();
        } else {
            QFile::remove(path);
        }
    }
}

// abort skips the exit handlers, so the private folder stays on disk after a failure.
void fail(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

PKey test_private_key() {
    return parse_rsa_pem(QByteArray(TEST_PRIVATE_KEY_PEM)).key;
}

QByteArray test_public_key_pem() {
    return public_key_pem(test_private_key().get());
}

}  // namespace kessvane::fuzz

// Before the first input: APPDATA must point into the private folder before any target code
// can look at it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kessvane::fuzz::private_dir();
    return 0;
}
