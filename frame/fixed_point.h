#pragma once
// Fixed-point text of a position's coordinate, the same on every machine: "." always, never "+".

#include <string>

// The value with five decimals, rounded in two stages. The first stage takes away the error of the
// binary representation; the second cuts after the fifth decimal, a sixth decimal of 5 to 9
// rounding the magnitude up (away from zero) and one of 0 to 4 leaving it as it was cut.
//
// First stage, by magnitude:
// - below 16, 128 and 1024: rounded to nearest (ties away from zero) at the 17th, 16th and
//   15th decimal;
// - from 1024 to below 2^120: replaced by the decimal with the fewest significant digits that
//   reads back as the same double, which is what the user wrote whenever they wrote at most 15
//   significant digits. Continuing the decimals above (the 14th below 8192, the 13th below
//   65536...) would keep the representation error: 1500.123455 is held as 1500.1234549999999217...
//   and would be written 1500.12345; this stage writes 1500.12346, and -4000.5 gives -4000.50000.
//
// A "-" is written whenever the value is negative, also when it rounds to zero and for -0.0.
//
// Values that fixed-point notation cannot carry in a frame:
// - magnitudes of 2^120 and more: scientific notation with five decimals and no "+", from the
//   same shortest digits: 2^120 gives "1.32923E36", -1e300 gives "-1.00000E300";
// - "NAN" for any NaN, "INF" and "-INF" for the infinities.
// None of these has the frame's number form, so a receiver that checks frames refuses them.
std::string FormatFiveDecimals(double value);
