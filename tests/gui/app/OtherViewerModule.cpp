// A Qt plugin that offers an older version of the viewer module's interface:
// the loader must refuse it.
#include <QObject>
#include <QtPlugin>

class OtherViewerModule : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.ruvaro.Ruvaro.ViewerModule/0.9")
};

#include "OtherViewerModule.moc"
