// Exact decimal arithmetic on singly linked lists of digit characters.
//
// A digit chain holds one decimal digit per node, least significant first:
// 1205 is 5 -> 0 -> 2 -> 1. A signed list is a sign node ('+' or '-')
// followed by a digit chain. Every routine returns a newly allocated list;
// inputs are never changed and never linked into a result.
#pragma once

#include <string>

namespace ruvaro::calc {

struct DigitNode {
    char digit;
    DigitNode* next;
};

// A new node holding '0'. Ends the process with a message on standard
// error when the heap has no room left.
DigitNode* CreateNode();

// 1 when the chain of p (after its sign node) is >= the chain of q, else 2.
// Right only for chains without '0' nodes at their most significant end.
int CompareMagnitude(const DigitNode* p, const DigitNode* q);

// Digit chains in, digit chain out. A null argument ends the process with status 0.
DigitNode* AddMagnitude(const DigitNode* p, const DigitNode* q);
DigitNode* SubtractMagnitude(const DigitNode* p, const DigitNode* q);  // needs p >= q
DigitNode* MultiplyMagnitude(const DigitNode* p, const DigitNode* q);

// Signed lists in, signed list out; c is CompareMagnitude(p, q).
DigitNode* SignedAdd(const DigitNode* p, const DigitNode* q, int c);
DigitNode* SignedSubtract(const DigitNode* p, const DigitNode* q, int c);
DigitNode* SignedMultiply(const DigitNode* p, const DigitNode* q);

// Frees every node of a list, one by one. Null is fine.
void FreeList(DigitNode* list);

// Helpers for tests and tools: a chain or signed list from its digits written
// most significant first ("1205", "+1205", "-12"), and back again.
DigitNode* ChainFromText(const std::string& mostSignificantFirst);
DigitNode* SignedFromText(const std::string& signThenDigits);
std::string ChainToText(const DigitNode* chain);  // most significant first, no trimming
std::string SignedToText(const DigitNode* list);  // sign, then digits, no trimming

}  // namespace ruvaro::calc
