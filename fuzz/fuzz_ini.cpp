// config.ini: the INI parser on any bytes, its output written and read again, and the
// settings read from it as the program reads them from the application data folder.
#include "fuzz_support.h"
#include "platform/app_paths.h"
#include "platform/errors.h"
#include "storage/ini_file.h"
#include "storage/load_conf.h"

using namespace kessvane;
using namespace kessvane::platform;
using namespace kessvane::storage;

namespace {

// Order counts: sections are compared by position, so the same sections written back in another
// sequence are reported as a difference.
bool same(const IniDocument& a, const IniDocument& b) {
    if (a.sections.size() != b.sections.size()) return false;
    for (size_t i = 0; i < a.sections.size(); ++i) {
        if (a.sections[i].name != b.sections[i].name ||
            a.sections[i].entries != b.sections[i].entries) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text = fuzz::input(data, size).toByteArray();
    std::optional<IniDocument> doc;
    try {
        doc = parse_ini(text);
    } catch (const InvalidDataError&) {
    }
    if (doc) {
        const QByteArray written = write_ini(*doc);
        try {
            // The comparison can sit inside the try block because a failed require aborts and
            // throws nothing; only a refusal by parse_ini reaches the catch.
            fuzz::require(same(parse_ini(written), *doc), "a written document reads differently");
        } catch (const InvalidDataError&) {
            fuzz::fail("a written document is refused");
        }
    }

    // Run once for its effect: write_private_file creates no parent folders, and this target never
    // clears the private folder, so the one call lasts for the whole process.
    static const QString folder = ensure_app_data_dir();
    fuzz::write_private_file(QStringLiteral("Kessvane/config.ini"), text);
    try {
        load_config();
        // load_config and parse_ini must agree on the same text: a normal return needs a parsed
        // document, a refusal needs none.
        fuzz::require(doc.has_value(), "a refused file gave a delete mode");
    } catch (const InvalidDataError&) {
        fuzz::require(!doc, "a file that parses was refused");
    }
    // Checked after refused files too, and for values such as the -7 in the edited.ini seed.
    fuzz::require(secure_delete_passes() >= 1, "fewer than one overwrite pass");
    is_secure_delete_enabled();
    return 0;
}
