// MEL's operators, as the parser reads them and the interpreter dispatches on them.
#ifndef HOSTSIM_MEL_OP_H
#define HOSTSIM_MEL_OP_H

namespace hostsim::mel {

enum class Op : unsigned char {
    none,
    add,
    subtract,
    multiply,
    divide,
    modulo,
    less,
    lessOrEqual,
    greater,
    greaterOrEqual,
    equal,
    notEqual,
    andAlso,
    orElse,
    negate,
    logicalNot,
    assign,
    addAssign,
    subtractAssign,
    multiplyAssign,
    divideAssign,
    increment,
    decrement
};

// How the operator is written: "+", "<=", "&&", "+=", "++" and so on.
const char* spellingOf(Op op);
// The arithmetic a compound assignment or a step applies: "+=" and "++" add.
Op arithmeticOf(Op op);

}  // namespace hostsim::mel

#endif
