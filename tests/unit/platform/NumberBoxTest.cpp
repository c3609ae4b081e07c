// The number boxes' tables and text edits, without a display: the key-down
// and release tables for the boxes' rows, the paste verdict with its byte
// rule, the release edits and the width limit of typed and pasted text.
#include <gtest/gtest.h>

#include <string>

#include "platform/NumberBox.h"

namespace ruvaro::platform {
namespace {

std::string S(const QString& s) {
    return s.toStdString();
}
QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// ---------------------------------------------------------------- key presses

struct DownCase {
    const char* name;
    const NumberBoxRules* rules;
    bool pointAllowed;
    int vk;
    bool shift;
    KeyDownAction action;
};
void PrintTo(const DownCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyDownTable : public ::testing::TestWithParam<DownCase> {};

TEST_P(KeyDownTable, GivesTheRowsAction) {
    const DownCase& c = GetParam();
    EXPECT_EQ(KeyDown(*c.rules, c.pointAllowed, c.vk, c.shift), c.action);
}

const NumberBoxRules* const kEntry = &kEntryBoxRules;
const NumberBoxRules* const kFilter = &kFilterBoxRules;
const NumberBoxRules* const kCorrection = &kCorrectionBoxRules;
// A box with no main-row digits (keypad only).
constexpr NumberBoxRules kKeypadOnly{false, true, false, true, true, false, true, "", false};

INSTANTIATE_TEST_SUITE_P(
    Boxes, KeyDownTable,
    ::testing::Values(
        DownCase{"entry keypad digit", kEntry, false, vk::Numpad0 + 7, false,
                 KeyDownAction::PassOn},
        DownCase{"entry keypad digit with shift", kEntry, false, vk::Numpad0, true,
                 KeyDownAction::PassOn},
        DownCase{"entry backspace", kEntry, false, vk::Back, false, KeyDownAction::PassOn},
        DownCase{"entry right arrow", kEntry, false, vk::Right, false, KeyDownAction::PassOn},
        DownCase{"entry main digit", kEntry, false, vk::Digit0 + 9, false,
                 KeyDownAction::DispatchOnly},
        DownCase{"entry shifted main digit", kEntry, false, vk::Digit0 + 1, true,
                 KeyDownAction::Swallow},
        DownCase{"entry enter commits", kEntry, false, vk::Return, false, KeyDownAction::Commit},
        DownCase{"entry V filters", kEntry, false, 'V', false, KeyDownAction::Paste},
        DownCase{"entry point in fast mode", kEntry, false, vk::Decimal, false,
                 KeyDownAction::Swallow},
        DownCase{"entry point in normal mode", kEntry, true, vk::Decimal, false,
                 KeyDownAction::Point},
        DownCase{"entry keypad plus", kEntry, false, vk::Add, false, KeyDownAction::Swallow},
        DownCase{"entry escape", kEntry, false, vk::Escape, false, KeyDownAction::Swallow},
        DownCase{"entry tab", kEntry, false, vk::Tab, false, KeyDownAction::Swallow},
        DownCase{"entry delete", kEntry, false, vk::Delete, false, KeyDownAction::Swallow},
        DownCase{"entry up arrow", kEntry, false, vk::Up, false, KeyDownAction::Swallow},
        DownCase{"entry letter", kEntry, false, 'A', false, KeyDownAction::Swallow},
        DownCase{"entry main-row minus", kEntry, false, vk::OemMinus, false,
                 KeyDownAction::Swallow},
        DownCase{"filter enter does nothing", kFilter, true, vk::Return, false,
                 KeyDownAction::Swallow},
        DownCase{"filter point", kFilter, true, vk::Decimal, false, KeyDownAction::Point},
        DownCase{"filter main digit", kFilter, true, vk::Digit0, false,
                 KeyDownAction::DispatchOnly},
        DownCase{"filter shifted main digit", kFilter, true, vk::Digit0, true,
                 KeyDownAction::Swallow},
        DownCase{"filter V filters", kFilter, true, 'V', true, KeyDownAction::Paste},
        DownCase{"filter home", kFilter, true, vk::Home, false, KeyDownAction::Swallow},
        DownCase{"correction keypad digit", kCorrection, true, vk::Numpad0 + 4, false,
                 KeyDownAction::PassOn},
        DownCase{"correction left arrow", kCorrection, true, vk::Left, false,
                 KeyDownAction::PassOn},
        DownCase{"correction main digit", kCorrection, true, vk::Digit0 + 4, false,
                 KeyDownAction::DispatchOnly},
        DownCase{"correction shifted main digit", kCorrection, true, vk::Digit0 + 4, true,
                 KeyDownAction::Swallow},
        DownCase{"correction enter commits", kCorrection, true, vk::Return, false,
                 KeyDownAction::Commit},
        DownCase{"correction point", kCorrection, true, vk::Decimal, false, KeyDownAction::Point},
        DownCase{"correction V filters", kCorrection, true, 'V', false, KeyDownAction::Paste},
        DownCase{"correction keypad multiply", kCorrection, true, vk::Multiply, false,
                 KeyDownAction::Swallow},
        DownCase{"correction letter", kCorrection, true, 'C', false, KeyDownAction::Swallow},
        DownCase{"correction space", kCorrection, true, vk::Space, false, KeyDownAction::Swallow},
        DownCase{"keypad-only box: main digit", &kKeypadOnly, true, vk::Digit0 + 3, false,
                 KeyDownAction::Swallow},
        DownCase{"keypad-only box: keypad digit", &kKeypadOnly, true, vk::Numpad0 + 3, false,
                 KeyDownAction::PassOn}),
    [](const ::testing::TestParamInfo<DownCase>& p) {
        std::string n = p.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

// ---------------------------------------------------------------- key releases

struct UpCase {
    const char* name;
    const NumberBoxRules* rules;
    int vk;
    Qt::KeyboardModifiers modifiers;
    KeyUpAction action;
    Translate result;
};
void PrintTo(const UpCase& c, std::ostream* os) {
    *os << c.name;
}

class KeyUpTable : public ::testing::TestWithParam<UpCase> {};

TEST_P(KeyUpTable, GivesTheRowsActionAndResult) {
    const UpCase& c = GetParam();
    const KeyUpRule r = KeyUp(*c.rules, c.vk, c.modifiers);
    EXPECT_EQ(r.action, c.action);
    EXPECT_EQ(r.result, c.result);
}

constexpr auto kNone = Qt::NoModifier;
constexpr auto kAlt = Qt::AltModifier;

INSTANTIATE_TEST_SUITE_P(
    Boxes, KeyUpTable,
    ::testing::Values(
        UpCase{"entry space", kEntry, vk::Space, kNone, KeyUpAction::Command, Translate::Swallow},
        UpCase{"entry C", kEntry, 'C', kNone, KeyUpAction::Command, Translate::Swallow},
        UpCase{"entry ctrl Q", kEntry, 'Q', Qt::ControlModifier, KeyUpAction::Command,
               Translate::Swallow},
        UpCase{"entry shift Z", kEntry, 'Z', Qt::ShiftModifier, KeyUpAction::Command,
               Translate::Swallow},
        UpCase{"entry alt C", kEntry, 'C', kAlt, KeyUpAction::None, Translate::Swallow},
        UpCase{"entry alt Q", kEntry, 'Q', kAlt, KeyUpAction::None, Translate::Swallow},
        UpCase{"entry alt F", kEntry, 'F', kAlt, KeyUpAction::None, Translate::Swallow},
        UpCase{"entry alt shift Z", kEntry, 'Z', kAlt | Qt::ShiftModifier, KeyUpAction::None,
               Translate::Swallow},
        UpCase{"entry letter without a command", kEntry, 'A', kNone, KeyUpAction::None,
               Translate::Swallow},
        UpCase{"entry keypad plus", kEntry, vk::Add, kNone, KeyUpAction::ZeroExpansion,
               Translate::Swallow},
        UpCase{"entry keypad minus", kEntry, vk::Subtract, kNone, KeyUpAction::SignToggle,
               Translate::Swallow},
        UpCase{"entry num lock", kEntry, vk::NumLock, kNone, KeyUpAction::NumLockGuard,
               Translate::Swallow},
        UpCase{"entry digit", kEntry, vk::Numpad0 + 1, kNone, KeyUpAction::None,
               Translate::Swallow},
        UpCase{"filter keypad minus", kFilter, vk::Subtract, kNone, KeyUpAction::SignToggle,
               Translate::PassOn},
        UpCase{"filter keypad plus", kFilter, vk::Add, kNone, KeyUpAction::None, Translate::PassOn},
        UpCase{"filter num lock", kFilter, vk::NumLock, kNone, KeyUpAction::NumLockGuard,
               Translate::Swallow},
        UpCase{"filter C is no command", kFilter, 'C', kNone, KeyUpAction::None, Translate::PassOn},
        UpCase{"filter space", kFilter, vk::Space, kNone, KeyUpAction::None, Translate::PassOn},
        UpCase{"correction keypad plus", kCorrection, vk::Add, kNone, KeyUpAction::ZeroExpansion,
               Translate::Swallow},
        UpCase{"correction keypad minus", kCorrection, vk::Subtract, kNone, KeyUpAction::SignToggle,
               Translate::Swallow},
        UpCase{"correction num lock", kCorrection, vk::NumLock, kNone, KeyUpAction::NumLockGuard,
               Translate::Swallow},
        UpCase{"correction C is no command", kCorrection, 'C', kNone, KeyUpAction::None,
               Translate::Swallow},
        UpCase{"correction space switches the operator", kCorrection, vk::Space, kNone,
               KeyUpAction::Command, Translate::Swallow},
        UpCase{"correction Z switches the mode", kCorrection, 'Z', kNone, KeyUpAction::Command,
               Translate::Swallow},
        UpCase{"correction digit", kCorrection, vk::Numpad0 + 1, kNone, KeyUpAction::None,
               Translate::Swallow}),
    [](const ::testing::TestParamInfo<UpCase>& p) {
        std::string n = p.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

// ---------------------------------------------------------------- paste verdict

struct PasteCase {
    const char* name;
    ClipboardContent content;
    std::optional<TooLongText> earlier;
    bool paste;
    const char* text;  // what the paste inserts
    PasteNotice notice;
    bool remembered;  // the text is remembered as too long
};
void PrintTo(const PasteCase& c, std::ostream* os) {
    *os << c.name;
}

class PasteVerdicts : public ::testing::TestWithParam<PasteCase> {};

TEST_P(PasteVerdicts, FollowTheByteRule) {
    const PasteCase& c = GetParam();
    const PasteVerdict v = JudgePaste(c.content, QStringLiteral("100"), c.earlier);
    EXPECT_EQ(v.paste, c.paste);
    EXPECT_EQ(S(v.text), c.text);
    EXPECT_EQ(v.notice, c.notice);
    ASSERT_EQ(v.tooLong.has_value(), c.remembered);
    if (v.tooLong) {
        EXPECT_EQ(v.tooLong->text, c.content.text);
        EXPECT_EQ(S(v.tooLong->neutral), "100");
    }
}

ClipboardContent Text(const QString& text) {
    return {true, true, true, text};
}

const QString k100 = Q("12.5") + QString(96, QLatin1Char(' '));
const TooLongText kEarlier100{k100, Q("1")};

INSTANTIATE_TEST_SUITE_P(
    Clipboard, PasteVerdicts,
    ::testing::Values(
        PasteCase{"unreachable", {}, {}, false, "", PasteNotice::None, false},
        PasteCase{
            "a picture only", {true, true, false, {}}, {}, true, "", PasteNotice::None, false},
        PasteCase{"no format at all",
                  {true, false, true, {}},
                  {},
                  false,
                  "",
                  PasteNotice::NothingToPaste,
                  false},
        PasteCase{"number between words",
                  Text(Q("合计: 1,234.50 元")),
                  {},
                  true,
                  "1234.50",
                  PasteNotice::None,
                  false},
        PasteCase{"99 bytes",
                  Text(Q("12.5") + QString(95, QLatin1Char(' '))),
                  {},
                  true,
                  "12.5",
                  PasteNotice::None,
                  false},
        PasteCase{"100 bytes", Text(k100), {}, false, "", PasteNotice::TooLong, true},
        PasteCase{"99 GBK bytes",
                  Text(QString(49, QChar(0x5143)) + QLatin1Char('7')),
                  {},
                  true,
                  "7",
                  PasteNotice::None,
                  false},
        PasteCase{"100 GBK bytes in 50 characters",
                  Text(QString(50, QChar(0x5143))),
                  {},
                  false,
                  "",
                  PasteNotice::TooLong,
                  true},
        // The same too long text again: the neutral value of its first paste,
        // silently; another text is judged afresh.
        PasteCase{"100 bytes again", Text(k100), kEarlier100, true, "1", PasteNotice::None, false},
        PasteCase{"another 100 bytes", Text(k100 + QLatin1Char(' ')), kEarlier100, false, "",
                  PasteNotice::TooLong, true},
        PasteCase{"a short text after", Text(Q("共 7 元")), kEarlier100, true, "7",
                  PasteNotice::None, false},
        PasteCase{"no text after",
                  {true, true, false, {}},
                  kEarlier100,
                  true,
                  "",
                  PasteNotice::None,
                  false}),
    [](const ::testing::TestParamInfo<PasteCase>& p) {
        std::string n = p.param.name;
        for (char& ch : n) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return n;
    });

// ---------------------------------------------------------------- release edits

TEST(ReleaseEdits, SignToggleAndZeroExpansion) {
    const struct {
        const char* text;
        const char* toggled;
    } signs[] = {{"", "-"}, {"-", ""}, {"12.5", "-12.5"}, {"-12.5", "12.5"}, {"5-", "-5-"}};
    for (const auto& c : signs) {
        const Edit e = ToggleSign(Q(c.text));
        EXPECT_EQ(S(e.text), c.toggled) << c.text;
        EXPECT_EQ(e.caret, e.text.size()) << c.text;
    }
    const struct {
        const char* text;
        int start, end;
        const char* expanded;
    } zeros[] = {{"53", 2, 2, "5000"},
                 {"16", 2, 2, "1000000"},
                 {"20", 2, 2, "20"},
                 {"", 0, 0, ""},
                 {"1.", 2, 2, "1."},
                 {"91", 1, 1,
                  "000000000"
                  "1"},
                 {"53", 1, 2, "53"},
                 {"-5", 1, 1, "-5"},
                 {"5", 0, 0, "5"}};
    for (const auto& c : zeros) {
        const Edit e = ExpandZeros(Q(c.text), c.start, c.end);
        EXPECT_EQ(S(e.text), c.expanded) << c.text << " at " << c.start;
        EXPECT_EQ(e.caret, e.text.size()) << c.text;
    }
}

// ---------------------------------------------------------------- width limit

TEST(WidthLimit, KeepsWhatFitsOfTypedAndPastedText) {
    const auto fits = [](const QString& t) { return t.size() <= 6; };
    const struct {
        const char* before;
        const char* after;
        const char* kept;
        int caret;  // -1: kept whole
    } cases[] = {
        {"123", "1234", "1234", -1},               // fits
        {"123456", "1234567", "123456", 6},        // a typed digit at the end is refused
        {"123456", "1293456", "123456", 2},        // ... and in the middle
        {"12", "12345678", "123456", 6},           // a paste keeps the part that fits
        {"12", "1345678902", "134562", 5},         // pasted in the middle: the tail stays
        {"123456", "1299", "1299", -1},            // replacing a selection by less
        {"12345678", "1234567", "1234567", -1},    // a deletion in an over-long text
        {"12345678", "123456789", "12345678", 8},  // no typing into an over-long text
    };
    for (const auto& c : cases) {
        const Edit e = FitEdit(Q(c.before), Q(c.after), fits);
        EXPECT_EQ(S(e.text), c.kept) << c.before << " -> " << c.after;
        if (c.caret >= 0) {
            EXPECT_EQ(e.caret, c.caret) << c.before << " -> " << c.after;
        }
    }
}

}  // namespace
}  // namespace ruvaro::platform
