/*
 * Holds the keypad's fixed button table and turns a click into the code to send and Alt's next
 * state. The table is kept in enum order, because info() indexes it by the enum value.
 */
#include "link/keypad.h"

namespace keypad {

const std::array<ButtonInfo, 12> &buttons()
{
    static const std::array<ButtonInfo, 12> table = {{
        {Button::M, "SpeedButtonM", "M", 0, 0, 77, 1},
        {Button::B, "SpeedButtonB", "B", 0, 1, 66, 3},
        {Button::Pwr, "SpeedButtonPwr", "Pwr", 0, 2, -1, -1},
        {Button::Alt, "SpeedButtonAlt", "Alt", 1, 0, -1, -1},
        {Button::Up, "SpeedButtonU", "\u25B2", 1, 1, 85, 8},
        {Button::RUp, "SpeedButtonRUp", "R\u25B2", 1, 2, 6, 4},
        {Button::Left, "SpeedButtonL", "\u25C0", 2, 0, 76, 10},
        {Button::F, "SpeedButtonF", "F", 2, 1, 70, 70},
        {Button::Right, "SpeedButtonR", "\u25B6", 2, 2, 82, 11},
        {Button::C, "SpeedButtonC", "C", 3, 0, 67, 2},
        {Button::Down, "SpeedButtonD", "\u25BC", 3, 1, 68, 9},
        {Button::RDn, "SpeedButtonRDn", "R\u25BC", 3, 2, 7, 5},
    }};
    return table;
}

const ButtonInfo &info(Button b) { return buttons()[size_t(b)]; }

Press press(Button b, bool altDown)
{
    // Alt only toggles. For example, Up with Alt down sends 8 and releases Alt, Up alone sends 85,
    // and Pwr, which has no code, leaves Alt as it was.
    if (b == Button::Alt)
        return {std::nullopt, !altDown};
    const ButtonInfo &i = info(b);
    const int code = altDown ? i.altCode : i.code;
    if (code < 0)
        return {std::nullopt, altDown};
    return {uint8_t(code), false};
}

} // namespace keypad
