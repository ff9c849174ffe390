// The integer text parse used for command-line sizes and settings values.
#pragma once

#include <string_view>

// Leading spaces, one sign, then decimal digits or hexadecimal after "$", "x", "X", "0x" or
// "0X". Decimal must fit 32 bits signed; hexadecimal up to FFFFFFFF is a 32-bit pattern.
// Anything else, empty text included, yields fallback.
int StrToIntDef(std::string_view text, int fallback);
