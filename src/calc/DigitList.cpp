#include "calc/DigitList.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

namespace ruvaro::calc {

namespace {

// Character of a digit or of a pending carry/borrow held as an offset from '0'.
char DigitChar(int value) {
    return static_cast<char>('0' + value);
}

int DigitValue(char digit) {
    return digit - '0';
}

// A new node after tail; returns it.
DigitNode* Append(DigitNode* tail) {
    DigitNode* node = CreateNode();
    tail->next = node;
    return node;
}

// Terms summed in 32 bits at a time inside one column of a product.
constexpr std::size_t kBlock = std::size_t{1} << 24;

[[noreturn]] void EndOnNull() {
    std::exit(0);
}

[[noreturn]] void OutOfMemory() {
    std::fputs("ruvaro: out of memory: cannot allocate a digit node\n", stderr);
    std::exit(EXIT_FAILURE);
}

std::size_t Length(const DigitNode* chain) {
    std::size_t length = 0;
    for (; chain != nullptr; chain = chain->next) ++length;
    return length;
}

// The digit values of a chain, least significant first, in a scratch array.
std::unique_ptr<unsigned char[]> DigitValues(const DigitNode* chain, std::size_t length) {
    std::unique_ptr<unsigned char[]> values(new (std::nothrow) unsigned char[length]);
    if (values == nullptr) OutOfMemory();
    for (std::size_t i = 0; i < length; ++i, chain = chain->next) {
        values[i] = static_cast<unsigned char>(DigitValue(chain->digit));
    }
    return values;
}

}  // namespace

DigitNode* CreateNode() {
    auto* node = new (std::nothrow) DigitNode;
    if (node == nullptr) OutOfMemory();
    node->digit = '0';
    node->next = nullptr;
    return node;
}

int CompareMagnitude(const DigitNode* p, const DigitNode* q) {
    const DigitNode* a = p->next;
    const DigitNode* b = q->next;
    int difference = 1;
    while (a != nullptr && b != nullptr) {
        if (a->digit != b->digit) difference = a->digit - b->digit;
        a = a->next;
        b = b->next;
    }
    if (a == nullptr && b == nullptr) return difference >= 0 ? 1 : 2;
    return a != nullptr ? 1 : 2;
}

DigitNode* AddMagnitude(const DigitNode* p, const DigitNode* q) {
    if (p == nullptr || q == nullptr) EndOnNull();
    DigitNode* head = CreateNode();
    DigitNode* t = head;
    while (p != nullptr && q != nullptr) {
        const int v = DigitValue(p->digit) + DigitValue(q->digit) + DigitValue(t->digit);
        t->digit = DigitChar(v % 10);
        t = Append(t);
        t->digit = DigitChar(v / 10);
        p = p->next;
        q = q->next;
    }
    for (const DigitNode* rest = p != nullptr ? p : q; rest != nullptr; rest = rest->next) {
        const int v = DigitValue(rest->digit) + DigitValue(t->digit);
        t->digit = DigitChar(v % 10);
        t = Append(t);
        t->digit = DigitChar(v / 10);
    }
    return head;
}

DigitNode* SubtractMagnitude(const DigitNode* p, const DigitNode* q) {
    if (p == nullptr || q == nullptr) EndOnNull();
    DigitNode* head = CreateNode();
    DigitNode* t = head;
    // Borrow is kept in the next node: '/' ('0' - 1) for a borrow, '0' for none.
    auto step = [&t](int v) {
        int borrow = 0;
        if (v < 0) {
            v += 10;
            borrow = -1;
        }
        t->digit = DigitChar(v);
        if (t->next == nullptr) Append(t);
        t = t->next;
        t->digit = DigitChar(borrow);
    };
    while (p != nullptr && q != nullptr) {
        step(DigitValue(p->digit) - DigitValue(q->digit) + DigitValue(t->digit));
        p = p->next;
        q = q->next;
    }
    for (; p != nullptr; p = p->next) step(DigitValue(p->digit) + DigitValue(t->digit));
    return head;
}

DigitNode* MultiplyMagnitude(const DigitNode* p, const DigitNode* q) {
    if (p == nullptr || q == nullptr) EndOnNull();
    // Long multiplication, one row per multiplier digit, gives a chain whose
    // length is set by the last row: a non-zero digit at index j reaches node
    // j + length(p), a '0' digit at index j only makes sure node j + 1 exists.
    // The same chain is computed here column by column in one pass over p, so
    // a long running result is walked once rather than once per operand digit.
    const std::size_t n = Length(p);
    const std::size_t m = Length(q);
    const std::unique_ptr<unsigned char[]> multiplicand = DigitValues(p, n);
    const std::unique_ptr<unsigned char[]> multiplier = DigitValues(q, m);
    std::size_t lengthNeeded = 1;
    for (std::size_t j = 0; j < m; ++j) {
        lengthNeeded = std::max(lengthNeeded, multiplier[j] != 0 ? j + n + 1 : j + 2);
    }
    // The multiplier reversed, so that a column is a dot product of two
    // ascending runs: column k = sum of reversed[i] * multiplicand[k - m + 1 + i].
    std::unique_ptr<unsigned char[]> reversed(new (std::nothrow) unsigned char[m]);
    if (reversed == nullptr) OutOfMemory();
    for (std::size_t i = 0; i < m; ++i) reversed[i] = multiplier[m - 1 - i];

    DigitNode* head = CreateNode();
    DigitNode* t = head;
    std::uint64_t carry = 0;
    for (std::size_t k = 0; k < lengthNeeded; ++k) {
        // i runs where 0 <= k - m + 1 + i < n
        const std::size_t iLow = k + 1 >= m ? 0 : m - 1 - k;
        const std::size_t iHigh = k + 1 >= m + n ? 0 : std::min(m, m + n - 1 - k);
        std::uint64_t sum = carry;
        for (std::size_t block = iLow; block < iHigh; block += kBlock) {
            // 81 * kBlock stays inside 32 bits
            const std::size_t end = std::min(iHigh, block + kBlock);
            const unsigned char* column = multiplicand.get() + (k + 1 + block - m);
            std::uint32_t part = 0;
            for (std::size_t i = block; i < end; ++i)
                part += std::uint32_t{reversed[i]} * column[i - block];
            sum += part;
        }
        if (k > 0) t = Append(t);
        t->digit = DigitChar(static_cast<int>(sum % 10));
        carry = sum / 10;
    }
    return head;
}

DigitNode* SignedAdd(const DigitNode* p, const DigitNode* q, int c) {
    DigitNode* h = CreateNode();
    if (p->digit == q->digit) {
        h->digit = p->digit;
        h->next = AddMagnitude(p->next, q->next);
    } else if (c == 1) {
        h->digit = p->digit;
        h->next = SubtractMagnitude(p->next, q->next);
    } else {
        h->digit = q->digit;
        h->next = SubtractMagnitude(q->next, p->next);
    }
    return h;
}

DigitNode* SignedSubtract(const DigitNode* p, const DigitNode* q, int c) {
    DigitNode* h = CreateNode();
    if (p->digit != q->digit) {
        h->digit = p->digit;
        h->next = AddMagnitude(p->next, q->next);
    } else if (c == 1) {
        h->digit = p->digit;
        h->next = SubtractMagnitude(p->next, q->next);
    } else {
        h->digit = p->digit == '+' ? '-' : '+';
        h->next = SubtractMagnitude(q->next, p->next);
    }
    return h;
}

DigitNode* SignedMultiply(const DigitNode* p, const DigitNode* q) {
    DigitNode* h = CreateNode();
    h->digit = p->digit == q->digit ? '+' : '-';
    h->next = MultiplyMagnitude(p->next, q->next);
    return h;
}

void FreeList(DigitNode* list) {
    while (list != nullptr) {
        DigitNode* next = list->next;
        delete list;
        list = next;
    }
}

DigitNode* ChainFromText(const std::string& mostSignificantFirst) {
    DigitNode* head = nullptr;
    for (const char digit : mostSignificantFirst) {
        DigitNode* node = CreateNode();
        node->digit = digit;
        node->next = head;
        head = node;
    }
    return head;
}

DigitNode* SignedFromText(const std::string& signThenDigits) {
    if (signThenDigits.empty()) return nullptr;
    DigitNode* h = CreateNode();
    h->digit = signThenDigits[0];
    h->next = ChainFromText(signThenDigits.substr(1));
    return h;
}

std::string ChainToText(const DigitNode* chain) {
    std::size_t length = 0;
    for (const DigitNode* n = chain; n != nullptr; n = n->next) ++length;
    std::string text(length, '0');
    for (const DigitNode* n = chain; n != nullptr; n = n->next) text[--length] = n->digit;
    return text;
}

std::string SignedToText(const DigitNode* list) {
    if (list == nullptr) return {};
    return std::string(1, list->digit) + ChainToText(list->next);
}

}  // namespace ruvaro::calc
