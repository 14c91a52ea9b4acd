#pragma once

#include <string>

namespace plkv
{

/** Prints a number with a given count of significant digits, in C fixed-point notation.

    The integer part is always printed in full: 1234.56 with 3 digits gives "1235".
    Otherwise (digits - integer digit count) decimals are printed, so trailing zeros
    show the precision of an inexact value ("1.20" for 1.2049).

    @param digits          significant digits
    @param alwaysStrip     remove trailing zeros (and a then trailing point) in any case
    @param stripWhenExact  remove them when the text reads back within a relative 1e-5
                           of the value; without this flag a value below 0.01 whose text
                           ends in a zero prints as "0"

    Non-finite values print as "nan", "inf" or "-inf". Texts are limited to 63 characters.
    Allocates: message thread and editor only, never the audio thread.
*/
std::string formatNumber (double value, int digits, bool alwaysStrip, bool stripWhenExact);

} // namespace plkv
