// Qt's own texts in Chinese.
#pragma once

namespace ruvaro::platform {

// Installs Qt's Chinese translation (qtbase_zh_CN from Qt's translations
// folder) for the texts Qt draws itself: the file dialog, the context menus
// of the edit boxes, the buttons of message boxes. Whatever the locale, since
// the program's interface is Chinese. Installs once; true when it is
// installed (now or before), false when the file is not there.
bool InstallQtTranslation();

}  // namespace ruvaro::platform
