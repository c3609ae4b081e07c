// CD_FindR: the tape viewer window (template 130).
//
// Shows the tape as the report page in the browser view, filtered by the kind
// list and the filter box and sorted by the three sort buttons; exports the
// filtered tape as an HTML page or comma-separated text; has its own opacity
// slider. Created once, then only shown and hidden.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "platform/Dialog.h"
#include "viewer/text/QueryBuilder.h"

class QComboBox;
class QSlider;

namespace ruvaro::tape {
class Tape;
}
namespace ruvaro::browser {
class CWebBrowser2;
}

namespace ruvaro::viewer {

class PageJob;
class StepCorrector;
class MainWindowLink;

// The final-result text of the last page shown; empty until the first page.
// The export writes it in its final line.
extern std::string g_strFinal;

class CD_FindR : public platform::Dialog {
    Q_OBJECT
public:
    explicit CD_FindR(tape::Tape* tape, QWidget* parent = nullptr);
    ~CD_FindR() override;

    // Sort buttons: order clause, query, FocusFilter, the page.
    void OnSortDesc();
    void OnSortNone();
    void OnSortAsc();
    // The export button: the save dialog, the file, the caption; then FocusFilter.
    void OnExportData();
    void ExportData();
    void OnSelchangeKind();
    void OnLeave();
    // The filter box's text into m_strFilter, the focus to the box, the caret to its end.
    void FocusFilter();
    // The clipboard reduced to number characters before a paste; false: no paste.
    bool FilterClipboard();
    void SetAlpha(int alpha);

    // The statement of the last sort button or export (as text), for tests.
    const std::string& LastStatementText() const { return lastStatement_; }
    browser::CWebBrowser2* Browser() const { return m_browser; }
    QComboBox* KindList() const { return m_comboKind; }
    QSlider* Slider() const { return m_slider; }
    const QString& FilterText() const { return m_strFilter; }
    // Waits until the page being built (if any) has been handed to the view.
    void FinishPageBuild();

    // Step corrections: the main window to tell, and the road from a
    // double-clicked row to the tape and back to the page.
    void SetMainWindowLink(MainWindowLink* link);
    StepCorrector* Corrector() const { return corrector_; }
    // The tape changed at step id: the last statement runs again and the
    // step's row is brought into view.
    void OnStepCorrected(qint64 id);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    platform::Translate PreTranslateMessage(const platform::Message& message) override;
    void OnCommand(int id) override;
    void OnMouseWheel(int delta) override;
    void OnSliderChanged(int id, int position) override;
    void OnSliderReleased(int id, int position) override;
    void OnOK() override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Sort(Order order);
    Query MakeQuery(Order order);
    void ShowPage(const Query& query);
    void PlaceFirstTime();
    void KeepFilterWithinBox(const QString& text);

    QComboBox* m_comboKind = nullptr;
    QSlider* m_slider = nullptr;
    QString m_strFilter;
    browser::CWebBrowser2* m_browser = nullptr;

    tape::Tape* tape_;
    std::string lastStatement_;
    QString fitting_;  // the filter box's last text that fitted its width
    std::unique_ptr<PageJob> job_;  // the page being built, if any
    StepCorrector* corrector_ = nullptr;
    MainWindowLink* link_ = nullptr;
    std::optional<Query> lastQuery_;  // the statement of the last sort button
};

}  // namespace ruvaro::viewer
