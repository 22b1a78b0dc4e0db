// Units and the language are process-wide: every test that changes them puts them back.
#pragma once
#include "measure/units.h"
#include "base/lang.h"

// Scoped restore: the constructor records each group's current unit and the language, and the
// destructor writes them back.
struct UnitsGuard
{
    // Indexed directly by the group value, so Pressure must be at most 4.
    int saved[5] = {};
    lang::Index savedLang = lang::current();
    UnitsGuard()
    {
        for (int g = units::Temperature; g <= units::Pressure; ++g)
            saved[g] = units::current(units::Group(g));
    }
    ~UnitsGuard()
    {
        for (int g = units::Temperature; g <= units::Pressure; ++g)
            units::setCurrent(units::Group(g), saved[g]);
        lang::set(savedLang);
    }
    // Static, so its changes are undone only by a UnitsGuard instance alive in the same scope.
    static void set(int t, int l, int a, int p)
    {
        units::setCurrent(units::Temperature, t);
        units::setCurrent(units::Length, l);
        units::setCurrent(units::Inclination, a);
        units::setCurrent(units::Pressure, p);
    }
};
