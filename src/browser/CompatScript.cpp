/*
 * Converts the compiled-in page layer source from UTF-8 on the first call and returns that same
 * string on every later call.
 */
#include "browser/CompatScript.h"

#include "browser/PageScripts.h"

namespace ruvaro::browser {

const QString& CompatScript() {
    static const QString source = QString::fromUtf8(kPageLayerSource);
    return source;
}

}  // namespace ruvaro::browser
