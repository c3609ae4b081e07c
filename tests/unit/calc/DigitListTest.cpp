/*
 * Tests the digit-chain arithmetic in calc/DigitList: magnitude add, subtract and multiply,
 * magnitude comparison, the signed operations, node creation and freeing, and how the process ends
 * on a null operand or an exhausted heap. Chains are built from text by ChainFromText or
 * SignedFromText and held in a unique_ptr whose deleter calls FreeList. They are read back with
 * ChainToText or SignedToText, so results compare as strings that show every node, leading zero
 * nodes included. The parameterised tests also check that both operands read the same after the
 * call. A seeded random test matches MultiplyMagnitude against a paper-style reference that
 * rebuilds the exact node layout.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "calc/DigitList.h"

namespace ruvaro::calc {
namespace {

// Lets a unique_ptr own a whole chain, so every node is released through FreeList even when an
// ASSERT leaves a test early.
struct ListDeleter {
    void operator()(DigitNode* list) const { FreeList(list); }
};
using List = std::unique_ptr<DigitNode, ListDeleter>;

// Digits are written most significant first, as in the magnitude tables below.
List Chain(const std::string& digits) {
    return List(ChainFromText(digits));
}
// The text starts with its sign character, as in "+12" or "-3".
List Signed(const std::string& text) {
    return List(SignedFromText(text));
}

// Catches a node left outside '0'..'9' after carries or borrows; an empty string counts as all
// digits.
bool AllDigits(const std::string& text) {
    for (const char ch : text) {
        if (ch < '0' || ch > '9') return false;
    }
    return true;
}

// ---- magnitude routines: chains written most significant digit first ----

struct MagnitudeCase {
    // Used by the instantiation lambda as the gtest name of the case.
    const char* name;
    // Any character other than '+' or '-' falls to the multiply branch of the switch.
    char op;  // '+', '-', '*'
    const char* p;
    const char* q;
    // The tables show the sizes: add and subtract give one node more than the longer operand ("1"
    // + "2" gives "03"), and multiply gives as many nodes as both operands together ("12" * "10"
    // gives "0120").
    const char* expected;  // every node, the extra top nodes included
};

// gtest calls this overload to print the parameter in failure messages, e.g. "999 + 1".
void PrintTo(const MagnitudeCase& c, std::ostream* os) {
    *os << c.p << ' ' << c.op << ' ' << c.q;
}

class MagnitudeTest : public ::testing::TestWithParam<MagnitudeCase> {};

TEST_P(MagnitudeTest, GivesExactLayoutAndLeavesInputsAlone) {
    const MagnitudeCase& c = GetParam();
    const List p = Chain(c.p);
    const List q = Chain(c.q);
    List result;
    // result starts empty and takes ownership of the new chain, so it is freed even if a later
    // EXPECT fails.
    switch (c.op) {
        case '+':
            result.reset(AddMagnitude(p.get(), q.get()));
            break;
        case '-':
            result.reset(SubtractMagnitude(p.get(), q.get()));
            break;
        default:
            result.reset(MultiplyMagnitude(p.get(), q.get()));
            break;
    }
    // Because ChainToText prints leading zero nodes too, this compares the node layout and not
    // just the value.
    const std::string text = ChainToText(result.get());
    EXPECT_EQ(text, c.expected);
    EXPECT_TRUE(AllDigits(text)) << text;
    // p and q are passed as const pointers but their text is compared anyway, so the routines are
    // checked not to rewrite their inputs.
    EXPECT_EQ(ChainToText(p.get()), c.p);
    EXPECT_EQ(ChainToText(q.get()), c.q);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MagnitudeTest,
    ::testing::Values(MagnitudeCase{"AddCarriesThrough", '+', "999", "1", "1000"},
                      MagnitudeCase{"AddCarryIntoNewDigit", '+', "5", "5", "10"},
                      MagnitudeCase{"AddKeepsZeroCarryNode", '+', "1", "2", "03"},
                      MagnitudeCase{"AddShorterFirst", '+', "1", "999", "1000"},
                      MagnitudeCase{"AddZeros", '+', "0", "0", "00"},
                      MagnitudeCase{"SubBorrowsAcross", '-', "1000", "1", "00999"},
                      MagnitudeCase{"SubEqual", '-', "5", "5", "00"},
                      MagnitudeCase{"SubNoBorrow", '-', "98765", "12345", "086420"},
                      MagnitudeCase{"SubBorrowChainInMiddle", '-', "100001", "2", "0099999"},
                      MagnitudeCase{"SubZeroFromZero", '-', "0", "0", "00"},
                      MagnitudeCase{"MulZeroMultiplierDigit", '*', "12", "10", "0120"},
                      MagnitudeCase{"MulZeroMultiplicand", '*', "0", "7", "00"},
                      MagnitudeCase{"MulNines", '*', "99", "99", "9801"},
                      MagnitudeCase{"MulManyCarries", '*', "9999999999", "99", "989999999901"},
                      MagnitudeCase{"MulZeroRowsOnly", '*', "7", "00", "000"},
                      MagnitudeCase{"MulZeroRowInside", '*', "999", "909", "908091"},
                      MagnitudeCase{"MulOneDigit", '*', "3", "4", "12"},
                      MagnitudeCase{"MulLongByLong", '*', "123456789", "987654321",
                                    "121932631112635269"}),
    [](const ::testing::TestParamInfo<MagnitudeCase>& tp) { return std::string(tp.param.name); });

// expected is 1 when the first magnitude is larger or equal ("+0" vs "+0" gives 1) and 2 when the
// second is larger. The sign is ignored, so "-21" vs "+19" gives 1.
struct CompareCase {
    const char* p;
    const char* q;
    int expected;
};

void PrintTo(const CompareCase& c, std::ostream* os) {
    *os << c.p << " vs " << c.q;
}

class CompareTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareTest, OrdersByMagnitudeOnly) {
    const CompareCase& c = GetParam();
    // The two Signed temporaries live to the end of the full expression, so both chains still
    // exist during the comparison.
    EXPECT_EQ(CompareMagnitude(Signed(c.p).get(), Signed(c.q).get()), c.expected)
        << c.p << " vs " << c.q;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompareTest,
    ::testing::Values(CompareCase{"+12", "-12", 1}, CompareCase{"+100", "+99", 1},
                      CompareCase{"+99", "+100", 2}, CompareCase{"+19", "+21", 2},
                      CompareCase{"-21", "+19", 1}, CompareCase{"+0", "+0", 1},
                      CompareCase{"+0", "+5", 2},
                      // the most significant differing pair decides
                      CompareCase{"+291", "+199", 1}, CompareCase{"+199", "+291", 2},
                      CompareCase{"+1000", "+1000", 1}));

// ---- signed routines ----

struct SignedCase {
    const char* name;
    char op;
    const char* p;
    const char* q;
    // Printed with its sign and the extra top node, e.g. "-02" for "+3" - "+5".
    const char* expected;
};

void PrintTo(const SignedCase& c, std::ostream* os) {
    *os << c.p << ' ' << c.op << ' ' << c.q;
}

class SignedTest : public ::testing::TestWithParam<SignedCase> {};

// SignedAdd and SignedSubtract take the CompareMagnitude result from the caller, so the test
// computes it first. SignedMultiply takes no comparison.
TEST_P(SignedTest, FollowsSignRules) {
    const SignedCase& c = GetParam();
    const List p = Signed(c.p);
    const List q = Signed(c.q);
    const int cmp = CompareMagnitude(p.get(), q.get());
    List result;
    switch (c.op) {
        case '+':
            result.reset(SignedAdd(p.get(), q.get(), cmp));
            break;
        case '-':
            result.reset(SignedSubtract(p.get(), q.get(), cmp));
            break;
        default:
            result.reset(SignedMultiply(p.get(), q.get()));
            break;
    }
    EXPECT_EQ(SignedToText(result.get()), c.expected);
    EXPECT_EQ(SignedToText(p.get()), c.p);
    EXPECT_EQ(SignedToText(q.get()), c.q);
}

// On cancellation the first operand's sign stays ("-5" + "+5" gives "-00"). A product takes the
// sign of the sign rule even when it is zero ("-3" * "+0" gives "-00"). "+25" * "-4" shows the
// product layout of len(p) + len(q) nodes: "-100".
INSTANTIATE_TEST_SUITE_P(
    Cases, SignedTest,
    ::testing::Values(SignedCase{"SubSmallerMinusLarger", '-', "+3", "+5", "-02"},
                      SignedCase{"AddNegativeAndLargerPositive", '+', "-3", "+5", "+02"},
                      SignedCase{"AddSameSigns", '+', "-3", "-5", "-08"},
                      SignedCase{"AddDifferentSignsFirstLarger", '+', "+7", "-5", "+02"},
                      SignedCase{"SubDifferentSigns", '-', "-3", "+5", "-08"},
                      SignedCase{"SubNegativesSecondLarger", '-', "-3", "-5", "+02"},
                      SignedCase{"SubNegativesFirstLarger", '-', "-7", "-5", "-02"},
                      SignedCase{"CancelKeepsFirstSignOnAdd", '+', "-5", "+5", "-00"},
                      SignedCase{"CancelKeepsFirstSignOnSub", '-', "-5", "-5", "-00"},
                      SignedCase{"MulNegatives", '*', "-3", "-4", "+12"},
                      SignedCase{"MulByZeroKeepsSign", '*', "-3", "+0", "-00"},
                      SignedCase{"MulMixedSigns", '*', "+25", "-4", "-100"}),
    [](const ::testing::TestParamInfo<SignedCase>& tp) { return std::string(tp.param.name); });

// Long multiplication exactly as done on paper with one row per multiplier
// digit, the pending carry held in the next node: the layout to match,
// extra top nodes included. Digits least significant first.
std::string RowByRowProduct(const std::string& pLow, const std::string& qLow) {
    // nodes holds digits least significant first and starts as one zero node. rowStart is where
    // the row of the current multiplier digit begins. Trace "12" * "10" (pLow "21", qLow "01"):
    // the '0' row only appends a node, giving {0,0}. The '1' row writes 2 and then 1 from index 1,
    // appending {0,2,1,0}. Reversed, that is "0120".
    std::vector<int> nodes{0};
    std::size_t rowStart = 0;
    for (const char qd : qLow) {
        std::size_t t = rowStart;
        if (qd == '0') {
            // A zero multiplier digit adds no partial products, but the chain still grows by one
            // node when this row's start is the top node. That reproduces the zero nodes
            // MultiplyMagnitude leaves, e.g. "7" * "00" gives "000".
            if (t + 1 == nodes.size()) nodes.push_back(0);
        } else {
            for (const char pd : pLow) {
                // The existing node value, which may hold a carry left by the previous step, is
                // added into this digit's partial product.
                const int v = (pd - '0') * (qd - '0') + nodes[t];
                nodes[t] = v % 10;
                // The next node is appended before the carry is added to it, so the carry always
                // has a node to land in.
                if (t + 1 == nodes.size()) nodes.push_back(0);
                ++t;
                nodes[t] += v / 10;
            }
        }
        ++rowStart;
    }
    // The nodes are read back from the top so the text is most significant first, like
    // ChainToText.
    std::string text;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        text.push_back(static_cast<char>('0' + *it));
    return text;
}

// Chains with zero digits anywhere, top zeros included, against the row-by-row layout.
TEST(DigitListTest, MultiplyMatchesRowByRowLayout) {
    // A fixed seed makes every run draw the same 3000 pairs, so a failure can be repeated.
    std::mt19937 rng(12345);
    auto digits = [&rng](int length) {
        std::string text;
        for (int i = 0; i < length; ++i) {
            // Draws 0..14. Values 0-9 give that digit, 10-12 give '0' and 13-14 give '9', so zeros
            // (4 in 15) and nines (3 in 15) turn up more often. Zero rows and long carry runs, top
            // zeros included, are therefore common.
            const int pick = std::uniform_int_distribution<int>(0, 14)(rng);
            text.push_back(pick >= 10 ? (pick >= 13 ? '9' : '0') : static_cast<char>('0' + pick));
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        // The last 100 rounds use longer operands: up to 400 digits for p and up to 45 for q.
        const int pLength = std::uniform_int_distribution<int>(1, round < 2900 ? 25 : 400)(rng);
        const int qLength = std::uniform_int_distribution<int>(1, round < 2900 ? 25 : 45)(rng);
        const std::string pText = digits(pLength);  // most significant first
        const std::string qText = digits(qLength);
        const List p = Chain(pText);
        const List q = Chain(qText);
        const List product(MultiplyMagnitude(p.get(), q.get()));
        // The reference wants least significant digit first, so both texts are reversed.
        const std::string expected = RowByRowProduct(std::string(pText.rbegin(), pText.rend()),
                                                     std::string(qText.rbegin(), qText.rend()));
        ASSERT_EQ(ChainToText(product.get()), expected) << pText << " * " << qText;
    }
}

// The second FreeList call passes null, and the test only requires that it returns.
TEST(DigitListTest, CreateNodeGivesAZeroNode) {
    DigitNode* node = CreateNode();
    EXPECT_EQ(node->digit, '0');
    EXPECT_EQ(node->next, nullptr);
    FreeList(node);
    FreeList(nullptr);
}

// A running result far longer than any stack: nothing may recurse on length.
TEST(DigitListTest, VeryLongChainsNeedNoRecursion) {
    // One million nines plus one carries through every node, so the sum is "1" followed by a
    // million zeros: 1,000,001 nodes, one more than p.
    const std::string nines(1'000'000, '9');
    const List p = Chain(nines);
    const List one = Chain("1");
    const List sum(AddMagnitude(p.get(), one.get()));
    const std::string text = ChainToText(sum.get());
    ASSERT_EQ(text.size(), nines.size() + 1);
    EXPECT_EQ(text.front(), '1');
    EXPECT_EQ(text.find_first_not_of('0', 1), std::string::npos);
    // "9" is a temporary that lives until the multiply returns. The product has n + 1 nodes with
    // no zero on top, since 9 * (10^n - 1) = 8 99..9 1.
    const List product(MultiplyMagnitude(p.get(), Chain("9").get()));
    // 99..9 * 9 = 899..91
    const std::string productText = ChainToText(product.get());
    EXPECT_EQ(productText.substr(0, 2), "89");
    EXPECT_EQ(productText.back(), '1');
}

using DigitListDeathTest = ::testing::Test;

TEST_F(DigitListDeathTest, NullChainEndsTheProcessWithStatusZero) {
    // With the "threadsafe" style, each EXPECT_EXIT runs the statement in a freshly started copy
    // of the test binary.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const List one = Chain("1");
    // Either operand being null must end the child with exit status 0; the empty pattern accepts
    // any stderr output.
    EXPECT_EXIT(AddMagnitude(nullptr, one.get()), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(AddMagnitude(one.get(), nullptr), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(SubtractMagnitude(nullptr, one.get()), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(SubtractMagnitude(one.get(), nullptr), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(MultiplyMagnitude(nullptr, one.get()), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(MultiplyMagnitude(one.get(), nullptr), ::testing::ExitedWithCode(0), "");
}

#if !defined(__SANITIZE_ADDRESS__)
// With the address space capped, allocation fails for real: the process must
// say so and end with a failure status instead of following a null pointer.
TEST_F(DigitListDeathTest, HeapExhaustionEndsWithAMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto exhaust = [] {
        rlimit limit{};
        // The cap is 256 MiB (256 << 20 bytes) of address space, set only in the death-test child.
        // The whole test is compiled out under AddressSanitizer, because its large address-space
        // reservations would hit the cap.
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = 256UL << 20;
        setrlimit(RLIMIT_AS, &limit);
        // Each sum of two 2,000,000-digit operands allocates about two million nodes, so a few
        // sums use up the cap.
        const std::string digits(2'000'000, '7');
        DigitNode* p = ChainFromText(digits);
        for (;;) {
            DigitNode* sum = AddMagnitude(p, p);  // never freed: the heap runs dry
            (void)sum;
        }
    };
    // The child must write "out of memory" to stderr and exit with EXIT_FAILURE.
    EXPECT_EXIT(exhaust(), ::testing::ExitedWithCode(EXIT_FAILURE), "out of memory");
}
#endif

}  // namespace
}  // namespace ruvaro::calc
