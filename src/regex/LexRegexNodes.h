// The node iterator of every walk over a program outside the matcher's main
// loop: the two start-set walks, the prefix sets and the other hints, and
// the test for a pattern that only its first position can match. It keeps
// a damaged program (one written by hand, or changed after compiling) from
// being read outside its bytes; the walks decide what such a program means
// for them. The encoding and its numbers are LexRegexProgram.h. Covered by
// tests/regex/HintsTest.cpp (damaged programs) and the fuzz seeds.
#pragma once

#include <cstdint>

#include "regex/LexRegexProgram.h"

namespace lexishift {

// One node of a program, or none (false): the end of a chain, or a step
// that would leave the program. The 5-byte header of a node always lies
// inside the program after its magic byte, so Opcode() and the link can be
// read at once; bytes past the header only through the checked accessors.
// Steps are worked out on offsets, so that no pointer outside the program
// is ever formed: on a 32-bit system a far offset would wrap around and
// could compare as inside. A node carries its offset and a copy of the
// program's size rather than a reference to the object: the hint walks
// store set bytes as they go, after which the object's fields would be
// read again.
// Members other than the test for none need a node.
class TNode {
public:
    TNode() = default;
    // The node at `offset` of the program of `size` bytes at `base`, or none.
    static TNode At(const std::uint8_t* base, std::int32_t size, std::int64_t offset) {
        return offset >= 1 && offset + NodeHeaderSize <= size
                   ? TNode(base + offset, static_cast<std::int32_t>(offset), size)
                   : TNode();
    }

    explicit operator bool() const { return FNode != nullptr; }
    Op Opcode() const { return OpAt(FNode); }
    const std::uint8_t* Bytes() const { return FNode; }
    std::int32_t Offset() const { return FAt; }

    // The node's first `bytes` bytes lie inside the program (one of the
    // node sizes of LexRegexProgram.h, or an operand offset plus its width).
    bool Has(int bytes) const { return bytes <= FSize - FAt; }
    bool HasOperand(int bytes) const { return Has(OperandOffset + bytes); }
    // The bytes from the node's first to the program's end (at least the
    // header's): what a reader of a variable operand may look at.
    std::int32_t BytesLeft() const { return FSize - FAt; }
    // The operand, from node + OperandOffset: read only as far as
    // HasOperand() allows.
    const std::uint8_t* Operand() const { return FNode + OperandOffset; }
    // The 32-bit number at node + `offset` (RepeatMinOffset, LoopBodyOffset
    // ...), 0 when it is cut off at the program's end.
    std::int32_t Int32At(int offset) const { return Has(offset + 4) ? ReadInt32(FNode + offset) : 0; }
    // Byte k of an EXACTLY(CI) literal (it ends at its first 0), or -1
    // where the program ends first.
    int LiteralByte(int k) const { return HasOperand(k + 1) ? FNode[OperandOffset + k] : -1; }
    // The literal's length (the bytes before its 0), or -1 without a 0.
    std::int32_t LiteralLength() const {
        std::int32_t length = 0;  // literals are short: no call
        int c;
        while ((c = LiteralByte(length)) > 0) ++length;
        return c == 0 ? length : -1;
    }

    // The link: 0 ends the chain, a negative one leads back (BACK).
    bool EndsChain() const { return NextOffset(FNode) == 0; }
    bool LinksBack() const { return NextOffset(FNode) < 0; }
    // The node the link leads to: none at the end of the chain, and none for
    // a link that leads out of the program (only a damaged one has such;
    // !EndsChain() tells the two apart). Always inlined: the walks take it
    // at every node, and the call would cost more than the step (4.5 % of a
    // fresh rename, bench/callgrind.sh).
    [[gnu::always_inline]] TNode Next() const {
        const std::int32_t link = NextOffset(FNode);
        return link == 0 ? TNode() : Jump(link);
    }
    // The node that starts `offset` bytes into this one: the first node of a
    // BRANCH's alternative and the operand of STAR and PLUS (OperandOffset),
    // the operand of BRACES (BracesOperandOffset). None outside the program.
    TNode Inner(int offset = OperandOffset) const {
        return Has(offset + NodeHeaderSize) ? TNode(FNode + offset, FAt + offset, FSize) : TNode();
    }
    // The node `delta` bytes away (a loop's body: Int32At(LoopBodyOffset)),
    // or none.
    TNode Jump(std::int64_t delta) const {
        const std::int64_t at = std::int64_t{FAt} + delta;
        return at >= 1 && at + NodeHeaderSize <= FSize
                   ? TNode(FNode + delta, static_cast<std::int32_t>(at), FSize)
                   : TNode();
    }

private:
    TNode(const std::uint8_t* node, std::int32_t at, std::int32_t size) : FNode(node), FAt(at), FSize(size) {}
    const std::uint8_t* FNode = nullptr;  // null for none
    std::int32_t FAt = 0;                 // its offset in the program
    std::int32_t FSize = 0;               // the program's
};

// A BRANCH whose link leads to another BRANCH: the first of an alternation
// of two or more alternatives. Any other BRANCH is a single alternative (a
// group's, or the first node of a repeat form).
inline bool StartsAlternation(TNode branch) {
    const TNode after = branch.Next();
    return after && after.Opcode() == Op::BRANCH;
}

// A program's bytes, where its walks begin.
struct TProgramView {
    const std::uint8_t* Base;
    std::int32_t Size;
    TNode First() const { return TNode::At(Base, Size, 1); }
    TNode At(std::int64_t offset) const { return TNode::At(Base, Size, offset); }
    // The node at a pointer into the program; none for null or a pointer
    // whose header does not lie inside the program.
    TNode NodeAt(const std::uint8_t* node) const {
        return node && node > Base && node - Base <= Size ? TNode::At(Base, Size, node - Base) : TNode();
    }
    // The node after the node at a pointer, or null (TNode::Next).
    const std::uint8_t* Next(const std::uint8_t* node) const {
        const TNode at = NodeAt(node);
        const TNode next = at ? at.Next() : TNode();
        return next ? next.Bytes() : nullptr;
    }
};

}  // namespace lexishift
