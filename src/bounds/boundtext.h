// Texts of the bounds settings window's fields. Bounds are stored in the sensor type's base
// unit as decimal text with the comma; the window shows and takes them in the display unit
// chosen for the type (units settings). Rules:
// - a stored text that is a number shows as it is stored when no conversion applies, else
//   converted with up to four decimals, trailing zeros dropped; anything else shows "-";
// - a typed number is stored as typed when no conversion applies, else converted back with
//   the exact inverse of the conversion the table applies to readings, as the shortest plain
//   decimal text that reads back as the same 32-bit float (so a bound typed as the number
//   the table shows compares equal to that reading);
// - degrees-minutes-seconds fields hold decimal degrees, as the conversion gives them.
// A type code of no sensor (138) or an unknown type is never converted.
// Texts follow the current language and units; UI thread.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace bounds {

bool fieldsConverted(uint8_t typeCode);
QString shownBound(const QString &stored, uint8_t typeCode);
// Nothing when the text is not a number by the strict reader.
std::optional<QString> storedBound(const QString &typed, uint8_t typeCode);
// "Temperature: -40...+257, °F"; "-" for a code that is no known sensor type.
QString typeFieldText(uint8_t typeCode);
// The shortest decimal text with the comma, without exponent, that reads back as f.
QString floatText(float f);

} // namespace bounds
