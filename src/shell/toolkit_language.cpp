/*
 * Answers lookups of Qt's own interface texts in Japanese: a few entries from a built-in table
 * first, the rest from the loaded qtbase catalogue. The install function loads that catalogue
 * before it hands the translator to the application, so a failed load leaves nothing installed.
 * The application does not own the translator; destroying the returned object takes it out again,
 * so the caller must hold it as long as the texts are wanted.
 */
#include "shell/toolkit_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace kessvane::shell {

namespace {

// Qt's Japanese translation, with the words it lacks: Qt 6 moved the file dialog's type names
// ("Folder", "txt File") to a context its translations do not yet cover.
class ToolkitJapanese : public QTranslator {
public:
    bool load_qtbase() {
        return qtbase_.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                            QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    }

    QString translate(const char* context, const char* source, const char* disambiguation,
                      int n) const override {
        if (qstrcmp(context, "QAbstractFileIconProvider") == 0) {
            struct Gap {
                const char* source;
                const char16_t* text;
            };
            static constexpr Gap GAPS[] = {
                {"Folder", u"フォルダー"},
                {"File", u"ファイル"},
                {"%1 File", u"%1 ファイル"},
                {"Drive", u"ドライブ"},
            };
            for (const Gap& gap : GAPS) {
                if (qstrcmp(source, gap.source) == 0) return QString::fromUtf16(gap.text);
            }
        }
        return qtbase_.translate(context, source, disambiguation, n);
    }
    // The texts sit in qtbase_, so the base class would find itself empty, and Qt announces no
    // language change for an empty translator.
    bool isEmpty() const override { return false; }

private:
    QTranslator qtbase_;
};

}  // namespace

std::unique_ptr<QTranslator> install_toolkit_japanese() {
    auto translator = std::make_unique<ToolkitJapanese>();
    if (!translator->load_qtbase()) return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace kessvane::shell
