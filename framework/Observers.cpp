/*
 * Keeps one observer table for the whole program in a function-local static, zeroed before its
 * first use.
 */
#include "framework/Observers.h"

FrameworkObservers &Observers()
{
    static FrameworkObservers observers = {};
    return observers;
}
