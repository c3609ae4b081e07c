#include "calc/Calculator.h"

#include <cstddef>

namespace ruvaro::calc {

namespace {

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

int LastIndexOf(const std::string& text, char ch) {
    const std::size_t at = text.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int FirstIndexOf(const std::string& text, char ch) {
    const std::size_t at = text.find(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

char At(const std::string& text, int index) {
    return text[static_cast<std::size_t>(index)];
}

int Length(const std::string& text) {
    return static_cast<int>(text.size());
}

// {sign, '0'}
DigitNode* NewZero(char sign) {
    DigitNode* h = CreateNode();
    h->digit = sign;
    h->next = CreateNode();
    return h;
}

bool IsZero(const DigitNode* list) {
    return list->next->digit == '0' && list->next->next == nullptr;
}

// Puts count new '0' nodes right after the sign node: the magnitude times 10^count.
void PadWithZeros(DigitNode* list, int count) {
    for (int i = 0; i < count; ++i) {
        DigitNode* node = CreateNode();
        node->next = list->next;
        list->next = node;
    }
}

// Keeps the sign node and the first digit node (set to '0'); frees the rest.
void CutToZero(DigitNode* list) {
    DigitNode* first = list->next;
    first->digit = '0';
    FreeList(first->next);
    first->next = nullptr;
}

// Drops '0' digits at the least significant end while the scale allows,
// as long as more than one digit remains.
void TrimFractionZeros(DigitNode* list, int& scale) {
    while (scale > 0 && list->next->next != nullptr && list->next->digit == '0') {
        DigitNode* low = list->next;
        list->next = low->next;
        delete low;
        --scale;
    }
}

// The digits of a chain, least significant first.
std::string CollectDigits(const DigitNode* chain) {
    std::string digits;
    for (; chain != nullptr; chain = chain->next) digits.push_back(chain->digit);
    return digits;
}

// The result box text from the digits (least significant first, from index
// low on) and the scale: '-' only when negative, at least one integer digit,
// ',' between groups of three integer digits, '.' and the fraction digits
// when the scale is above 0.
std::string FormatDigits(char sign, const std::string& digits, std::size_t low, int scale) {
    const std::size_t count = digits.size() - low;
    const std::size_t s = static_cast<std::size_t>(scale);
    const std::size_t whole = count > s ? count - s : 1;
    const bool negative = sign == '-';
    const std::size_t total = (negative ? 1 : 0) + whole + (whole - 1) / 3 + (s > 0 ? s + 1 : 0);
    std::string text(total, '0');
    std::size_t at = total;
    for (std::size_t i = 0; i < s; ++i) text[--at] = i < count ? digits[low + i] : '0';
    if (s > 0) text[--at] = '.';
    for (std::size_t i = 0; i < whole; ++i) {
        if (i > 0 && i % 3 == 0) text[--at] = ',';
        text[--at] = s + i < count ? digits[low + s + i] : '0';
    }
    if (negative) text[--at] = '-';
    return text;
}

std::string FormatResult(const DigitNode* list, int scale) {
    return FormatDigits(list->digit, CollectDigits(list->next), 0, scale);
}

// Brings a new result list to the running result's form and returns its text:
// the '0' nodes at the most significant end are freed (one '0' stays for
// zero), '0' fraction digits at the least significant end are dropped while
// the scale allows, and zero gets scale 0 and the sign '+', so that it reads
// "0" and never "-0". One walk over the list does the reading.
std::string TrimAndFormat(DigitNode* list, int& scale) {
    std::string digits;
    DigitNode* top = list->next;
    std::size_t topIndex = 0;
    std::size_t index = 0;
    for (DigitNode* n = list->next; n != nullptr; n = n->next, ++index) {
        digits.push_back(n->digit);
        if (n->digit != '0') {
            top = n;
            topIndex = index;
        }
    }
    FreeList(top->next);
    top->next = nullptr;
    digits.resize(topIndex + 1);

    const int scaleBefore = scale;
    TrimFractionZeros(list, scale);
    const auto low = static_cast<std::size_t>(scaleBefore - scale);
    if (IsZero(list)) {
        scale = 0;
        list->digit = '+';
    }
    return FormatDigits(list->digit, digits, low, scale);
}

StepOutcome Refuse(Refusal why) {
    StepOutcome outcome;
    outcome.kind = StepOutcome::Kind::Refused;
    outcome.refusal = why;
    return outcome;
}

// A saved result text: optional '-', digits with optional ',' separators
// between them, then optionally '.' and at least one digit.
bool IsSavedNumber(const std::string& text, int& fractionDigits) {
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    if (i >= text.size() || !IsDigit(text[i])) return false;
    for (; i < text.size() && (IsDigit(text[i]) || text[i] == ','); ++i) {
    }
    if (text[i - 1] == ',') return false;
    fractionDigits = 0;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    for (++i; i < text.size(); ++i) {
        if (!IsDigit(text[i])) return false;
        ++fractionDigits;
    }
    return fractionDigits > 0;
}

}  // namespace

const char* RefusalMessage(Refusal why) {
    switch (why) {
        case Refusal::Characters:
            return msg::kNotANumber;
        case Refusal::MinusPosition:
            return msg::kMinusPosition;
        case Refusal::PointCount:
            return msg::kTooManyPoints;
        case Refusal::PointPosition:
            return msg::kPointPosition;
        case Refusal::TooLong:
            return msg::kTooLong;
        case Refusal::None:
            break;
    }
    return "";
}

Refusal CheckNumberText(const std::string& text) {
    for (const char ch : text) {
        if (!IsDigit(ch) && ch != '.' && ch != '-') return Refusal::Characters;
    }
    const int lastMinus = LastIndexOf(text, '-');
    if (lastMinus != -1 && !(lastMinus == 0 && text.size() > 1)) return Refusal::MinusPosition;
    const int firstPoint = FirstIndexOf(text, '.');
    const int lastPoint = LastIndexOf(text, '.');
    if (firstPoint != lastPoint) return Refusal::PointCount;
    if (firstPoint != -1) {
        const int last = Length(text) - 1;
        if (firstPoint == 0 || lastPoint == last || At(text, lastPoint + 1) == '-' ||
            At(text, lastPoint - 1) == '-') {
            return Refusal::PointPosition;
        }
    }
    return Refusal::None;
}

Calculator::Calculator() : result_(NewZero('+')), operand_(NewZero('+')) {}

Calculator::~Calculator() {
    FreeList(result_);
    FreeList(operand_);
    if (newResult_ != result_) FreeList(newResult_);
}

void Calculator::ResetDigitLists() {
    CutToZero(operand_);
    CutToZero(result_);
}

void Calculator::ClearResult() {
    ResetDigitLists();
    result_->digit = '+';
    resultScale_ = 0;
    if (newResult_ != result_) FreeList(newResult_);
    newResult_ = nullptr;
    newScale_ = 0;
}

std::string Calculator::ResultText() const {
    return FormatResult(result_, resultScale_);
}

void Calculator::PrepareMultiplyOperand(std::string& entry) {
    PrepareOperand(entry, false);
}

void Calculator::PrepareAddOperand(std::string& entry) {
    PrepareOperand(entry, true);
}

void Calculator::PrepareOperand(std::string& entry, bool forAdd) {
    // Leading zeros of the integer part go; at least one integer digit stays.
    const int lastPoint = LastIndexOf(entry, '.');
    const int lastIntegerDigit = lastPoint != -1 ? lastPoint - 1 : Length(entry) - 1;
    int b = !entry.empty() && entry[0] == '-' ? 1 : 0;
    int zeros = 0;
    while (zeros < lastIntegerDigit - b && At(entry, b + zeros) == '0') ++zeros;
    entry.erase(static_cast<std::size_t>(b), static_cast<std::size_t>(zeros));

    const int length = Length(entry);
    if (length - 1 > 39) {
        entry.clear();
        return;
    }
    const int point = LastIndexOf(entry, '.');
    const bool hasPoint = point != -1;
    const int fraction = hasPoint ? length - 1 - point : 0;

    operand_->digit = entry[0] == '-' ? '-' : '+';
    b = entry[0] == '-' ? 1 : 0;
    while (b < length - 1 && (At(entry, b) == '0' || (forAdd && At(entry, b) == '.'))) ++b;
    if (At(entry, b) == '0') {
        newScale_ = resultScale_;
        return;
    }

    DigitNode* top = operand_->next;
    top->digit = entry.back();
    for (int i = length - 2; i >= b; --i) {
        if (At(entry, i) == '.') continue;
        DigitNode* node = CreateNode();
        node->digit = At(entry, i);
        top->next = node;
        top = node;
    }

    const int r = resultScale_;
    if (!forAdd) {
        const int operandScale = hasPoint ? fraction : (mode_ == 'k' ? 2 : 0);
        newScale_ = operandScale + r;
        return;
    }
    if (!hasPoint) {
        if (mode_ == 'k') {
            if (r >= 2) {
                PadWithZeros(operand_, r - 2);
                newScale_ = r;
            } else {
                if (!IsZero(result_)) PadWithZeros(result_, 2 - r);
                newScale_ = 2;
            }
        } else {
            PadWithZeros(operand_, r);
            newScale_ = r;
        }
    } else if (fraction < r) {
        PadWithZeros(operand_, r - fraction);
        newScale_ = r;
    } else {
        if (fraction > r && !IsZero(result_)) PadWithZeros(result_, fraction - r);
        newScale_ = fraction;
    }
}

StepOutcome Calculator::CommitEntry(const std::string& entryText) {
    if (entryText.empty()) return {};
    if (const Refusal why = CheckNumberText(entryText); why != Refusal::None) return Refuse(why);

    std::string entry = entryText;
    if (op_ == '*') {
        PrepareMultiplyOperand(entry);
        if (entry.empty()) return Refuse(Refusal::TooLong);
        newResult_ = SignedMultiply(result_, operand_);
    } else {
        PrepareAddOperand(entry);
        if (entry.empty()) return Refuse(Refusal::TooLong);
        const int c = CompareMagnitude(result_, operand_);
        newResult_ =
            op_ == '-' ? SignedSubtract(result_, operand_, c) : SignedAdd(result_, operand_, c);
    }

    // The previous running result is not used again.
    ResetDigitLists();
    FreeList(result_);

    // Fast mode: digits typed without a point are hundredths.
    if (mode_ == 'k') {
        const std::size_t length = entry.size();
        if (entry[0] == '-') {
            if (length == 2) entry.insert(1, "00");
            if (length == 3) entry.insert(1, "0");
        } else {
            if (length == 1) entry.insert(0, "00");
            if (length == 2) entry.insert(0, "0");
        }
        if (entry.find('.') == std::string::npos) entry.insert(entry.size() - 2, 1, '.');
    }

    StepOutcome outcome;
    outcome.kind = StepOutcome::Kind::Accepted;
    outcome.op = op_;
    outcome.fdata = entry;
    outcome.mdata = GroupDigits(entry);

    result_ = newResult_;
    newResult_ = nullptr;
    outcome.re = TrimAndFormat(result_, newScale_);
    resultScale_ = newScale_;
    outcome.resultScale = resultScale_;
    return outcome;
}

bool Calculator::Restore(int pos, const std::string& resu) {
    if (newResult_ != result_) FreeList(newResult_);
    newResult_ = nullptr;
    FreeList(result_);
    result_ = NewZero('+');
    resultScale_ = 0;

    int fractionDigits = 0;
    if (!IsSavedNumber(resu, fractionDigits)) return false;

    const int length = Length(resu);
    int i = 0;
    if (resu[0] == '-') {
        result_->digit = '-';
        i = 1;
    }
    while (i < length - 1 && (At(resu, i) == '0' || At(resu, i) == '.' || At(resu, i) == ',')) ++i;
    result_->next->digit = At(resu, i);
    for (++i; i < length; ++i) {
        if (!IsDigit(At(resu, i))) continue;
        DigitNode* node = CreateNode();
        node->digit = At(resu, i);
        node->next = result_->next;
        result_->next = node;
    }

    // The saved scale should equal the fraction digits written in the text;
    // when it does not (negative, or from a damaged line) the text wins, so the
    // value shown and the value computed with stay the same.
    int scale = pos == fractionDigits ? pos : fractionDigits;
    TrimFractionZeros(result_, scale);
    if (IsZero(result_)) {
        scale = 0;
        result_->digit = '+';
    }
    resultScale_ = scale;
    return true;
}

std::string GroupDigits(const std::string& text) {
    const std::size_t point = text.find('.');
    const std::size_t p = point == std::string::npos ? text.size() : point;
    std::string grouped;
    grouped.reserve(text.size() + text.size() / 3 + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // ',' goes before every index p - 3k above 0.
        if (i > 0 && i < p && (p - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(text[i]);
    }
    if (grouped.size() > 1 && grouped[0] == '-' && grouped[1] == ',') grouped.erase(1, 1);
    return grouped;
}

}  // namespace ruvaro::calc
