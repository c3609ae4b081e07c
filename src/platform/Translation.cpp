// Qt's own texts in Chinese.
#include "platform/Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ruvaro::platform {

// A second call after a success returns true without loading again; a failed attempt leaves this
// null, so the next call tries once more.
bool InstallQtTranslation() {
    static QTranslator* installed = nullptr;
    if (installed != nullptr) return true;
    auto* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    // Parented to the application, so it is deleted along with it.
    auto* translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

}  // namespace ruvaro::platform
