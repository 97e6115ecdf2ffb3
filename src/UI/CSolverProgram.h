#pragma once

#include <cstdint>

// Opcodes of the layout solver's stack programs. opConst and opVar are
// followed by one operand word (a constant-pool index, a variable id); every
// other opcode is one word. Operands are popped with the value pushed last as
// the rightmost one, and each opcode pushes one result.
enum CSolverOp : std::uint32_t {
    opConst = 0,   // pushes constant [operand]
    opDiv = 1,     // a / b
    opDivOr = 2,   // a / b when abs(b) > 0.0001 x abs(b), else c
    opHalf = 3,    // a x 0.5
    opFloor = 4,   // floor(a)
    opMax = 5,     // larger of a and b
    opMaxN = 6,    // x1 .. xn, n: largest of -1e20 and the n values; n = 0 gives 0
    opMin = 7,     // smaller of a and b
    opClamp = 8,   // min(max(a, b), c)
    opSub = 9,     // a - b
    opMul = 10,    // a x b
    opAdd = 11,    // a + b
    opRound = 12,  // a rounded half away from zero
    opVar = 13,    // pushes the value of variable [operand]
};

// A program as the expression builders write it before handing it to the
// solver: a word count and the words, 12 of them inline, more in a pool
// block (growth by the shared array rule).
class CSolverProgram {
public:
    static constexpr int kInlineWords = 12;

    CSolverProgram() = default;
    ~CSolverProgram();
    CSolverProgram(const CSolverProgram& source);
    CSolverProgram& operator=(const CSolverProgram& source);

    int count() const { return mCount; }
    bool isEmpty() const { return mCount == 0; }
    const std::uint32_t* words() const { return mBlock ? mBlock : mInline; }

    void clear() { mCount = 0; }
    void add(std::uint32_t word) {
        if (std::uint32_t(mCount) == mCapacity) grow(mCount + 1);
        (mBlock ? mBlock : mInline)[mCount++] = word;
    }
    void addOp(CSolverOp op) { add(op); }
    void addConst(std::uint32_t index) {
        add(opConst);
        add(index);
    }
    void addVar(std::uint32_t id) {
        add(opVar);
        add(id);
    }
    // Appends the words of another program (a copy of a working program).
    void append(const CSolverProgram& other);
    // Replaces the words.
    void assign(const std::uint32_t* words, int count);
    bool equals(const std::uint32_t* words, int count) const;

private:
    void grow(int needed);

    int mCount = 0;
    std::uint32_t mCapacity = kInlineWords;
    std::uint32_t* mBlock = nullptr;
    std::uint32_t mInline[kInlineWords];
};
