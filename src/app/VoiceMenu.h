// Menu 语音 of the main window: the checks 按键发音 (each key said as it is
// pressed) and 结果播报 (the result after Enter, a refusal, a check's
// outcome), the command 朗读纸带 (the running sum's steps read one per Enter)
// and 大写金额 (the result in capital figures on the clipboard and in the
// notice line). It also names the window's controls for screen readers.
//
// Both checks are off at the first start and kept per user in
// $XDG_CONFIG_HOME/ruvaro/ruvaro.conf, section [voice], keys `keys` and
// `result`. Speech is loaded only when it is first needed.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "calc/Calculator.h"
#include "calc/Recalc.h"
#include "check/Recheck.h"
#include "platform/Message.h"

class QAction;
class QMenu;

namespace ruvaro::app {

class CMyPelmV1Dlg;

namespace voicetext {
inline constexpr const char* kMenu = "语音";
inline constexpr const char* kKeys = "按键发音";
inline constexpr const char* kResult = "结果播报";
inline constexpr const char* kReadTape = "朗读纸带";
inline constexpr const char* kCapital = "大写金额";
inline constexpr const char* kReadCaption = "%1 — 朗读 %2 / %3";
inline constexpr const char* kNothingToRead = "没有可以朗读的数据。";
inline constexpr const char* kReadingRunning = "正在朗读纸带。请先按 Esc 结束朗读。";
// Accessible names.
inline constexpr const char* kEntryName = "输入";
inline constexpr const char* kResultName = "结果";
inline constexpr const char* kMemoryName = "存储值";
inline constexpr const char* kSliderName = "透明度";
inline constexpr const char* kLastEntryName = "上次输入";
}  // namespace voicetext

// The letter keys of the commands (on release, as the window's own letters).
inline constexpr int kCapitalKey = 'D';   // 大写
inline constexpr int kReadTapeKey = 'L';  // 朗读

// Where speech settings are kept: $XDG_CONFIG_HOME/ruvaro/ruvaro.conf.
QString VoiceConfigPath();

// The capital figures of a result text and the notice that shows them; an
// empty notice when the text is no amount.
struct CapitalNotice {
    QString figures;  // on the clipboard; empty when none
    QString notice;
};
CapitalNotice CapitalFor(const QString& shown);

class VoiceMenu : public QObject {
    Q_OBJECT
public:
    explicit VoiceMenu(CMyPelmV1Dlg* window);
    ~VoiceMenu() override;

    // --- the window's hooks
    // Before the window's key filter: true when the message was taken here
    // (朗读纸带's keys, the command letters), with what becomes of it.
    bool Intercept(const platform::Message& m, platform::Translate& result);
    // After the filter: what the key did to the entry and the operator.
    void Seen(const platform::Message& m);
    // A step committed (the result as the box shows it) or refused.
    void Result(const std::string& shown);
    void Refused(calc::Refusal why);
    // A check's outcome.
    void CheckOutcome(const check::Outcome& outcome);
    // The notice line changed (announced to screen readers).
    void NoticeChanged(const QString& text);

    // --- the commands (menu and keys)
    void SetKeys(bool on);
    void SetResult(bool on);
    bool KeysOn() const { return keys_; }
    bool ResultOn() const { return result_; }
    void ReadTape();  // starts reading, or ends the reading that runs
    void Capital();
    bool Reading() const { return reading_; }
    int ReadPosition() const { return readAt_; }

    QMenu* Menu() const { return menu_; }
    QAction* KeysAction() const { return keysAction_; }
    QAction* ResultAction() const { return resultAction_; }
    QAction* ReadTapeAction() const { return readAction_; }
    QAction* CapitalAction() const { return capitalAction_; }

private:
    // Starts speech; says why not (once) and returns false without it.
    bool EnsureSpeech();
    void SetCheck(bool& flag, QAction* action, bool on);
    void OnEntryChanged(const QString& text);
    void SyncOperator(bool say);
    void SayKey(const std::string& word);
    void ReadStep(int k);
    // Ends 朗读纸带; silence: what sounds stops too.
    void EndReading(bool silence = false);
    void ShowReadCaption();

    CMyPelmV1Dlg* window_;
    QMenu* menu_ = nullptr;
    QAction* keysAction_ = nullptr;
    QAction* resultAction_ = nullptr;
    QAction* readAction_ = nullptr;
    QAction* capitalAction_ = nullptr;
    bool keys_ = false;
    bool result_ = false;
    bool speechTried_ = false;
    bool speech_ = false;

    // The key being handled and the entry before it.
    int lastKey_ = 0;
    bool lastKeyUp_ = false;
    QString entryBefore_;
    char op_ = '+';

    // 朗读纸带
    bool reading_ = false;
    int readAt_ = 0;  // the step read last, 0 before the first
    std::vector<calc::TapeStep> steps_;
    QString captionBefore_;
};

}  // namespace ruvaro::app
