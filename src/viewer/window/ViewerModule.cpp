// The loadable viewer module: the plugin object and the host the main window
// talks to.
#include "viewer/ViewerModule.h"

#include <QObject>
#include <QPointer>

#include "viewer/window/D_FindR.h"

namespace ruvaro::viewer {
namespace {

class Host : public ViewerHost {
public:
    Host(tape::Tape* tape, MainWindowLink* link) : tape_(tape), link_(link) {}
    ~Host() override { DestroyWindow(); }

    void Open() override {
        if (!created_) {
            window_ = new CD_FindR(tape_);
            window_->SetMainWindowLink(link_);
            // Shown beside the main window without taking the keyboard from it.
            window_->setAttribute(Qt::WA_ShowWithoutActivating);
            window_->Create();
            created_ = true;
        }
        if (window_ == nullptr) return;
        window_->show();
        window_->raise();
    }

    void DestroyWindow() override {
        // A print or PDF under way is waited for or stopped first.
        if (window_ != nullptr) window_->EndJobsBeforeClose();
        delete window_.data();
        window_ = nullptr;
    }

    QWidget* Window() override { return window_.data(); }

    void TapeReplaced() override {
        if (window_ != nullptr) window_->OnTapeReplaced();
    }

private:
    tape::Tape* tape_;
    MainWindowLink* link_;
    QPointer<CD_FindR> window_;
    bool created_ = false;
};

}  // namespace

// The plugin object Qt's plugin loader makes once per process.
class ViewerModulePlugin : public QObject, public ViewerModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID RUVARO_VIEWER_MODULE_IID)
    Q_INTERFACES(ruvaro::viewer::ViewerModule)
public:
    ViewerHost* CreateViewer(tape::Tape* tape, MainWindowLink* link) override {
        return new Host(tape, link);
    }
};

}  // namespace ruvaro::viewer

ruvaro::viewer::ViewerHost* ruvaro_create_viewer(ruvaro::tape::Tape* tape,
                                                 ruvaro::viewer::MainWindowLink* link) {
    return new ruvaro::viewer::Host(tape, link);
}

#include "ViewerModule.moc"
