// Routines for table slots that must hold something callable but have no
// work. Each is a template so that one name fits every slot type: taking the
// address in a typed context picks the matching instance, e.g.
//   VnStandardFunction f = ReturnFalse;
#pragma once

// Does nothing and answers 0 (or null for a pointer result).
template <typename R = int, typename... Args>
R ReturnFalse(Args...)
{
    return R{};
}

// Does nothing and returns nothing.
template <typename... Args>
void NoOp(Args...)
{
}

// Reports success: 1.
template <typename R = int, typename... Args>
R ReturnTrue0(Args...)
{
    return R(1);
}
