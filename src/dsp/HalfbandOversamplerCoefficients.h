#pragma once

namespace plkv::halfband
{

/*  Polyphase IIR halfbands: first-order allpass coefficients, sorted ascending. Even positions
    form branch A, odd positions branch B; both branches run at the stage's lower rate.

    allpass10 (base rate <-> 2x): at least 55.7 dB of stopband attenuation from 0.26 of the
    higher rate upward. allpass4a (2x <-> 4x) and allpass4b (4x <-> 8x) only have to clear the
    images of an already band-limited signal: about -129 dB and -95 dB at 0.4 of the higher rate.
*/
inline constexpr double allpass10[10] = {
    0.0313271132216883, 0.117950786937133, 0.241306072068623, 0.379526135088163, 0.51460710485232,
    0.635729987028936,  0.739009969369948, 0.825562244884755, 0.899512803596861, 0.966725087760872
};

inline constexpr double allpass4a[4] = { 0.0408381815427529, 0.165432098243999, 0.385314483340241, 0.740415184702868 };

inline constexpr double allpass4b[4] = { 0.0331779134470338, 0.13967841186184, 0.345055389190489, 0.712590266241945 };

/*  Linear-phase FIR halfbands, single precision. Only the side taps are stored, outermost first
    and the tap next to the centre last; the full filter with N side taps has 4N - 1 taps: the
    centre tap 0.5, these taps at odd distances from it (mirrored) and zeros at even distances.
    Each set sums to 0.25 within float rounding, so the DC gain is 0.5 + 2 * 0.25 = 1
    (halfband60 sums to 0.2499983, leaving a DC gain of 0.9999967).
*/
inline constexpr float halfband60[60] = {
    -1.54235681e-06f, 1.92281982e-06f, -3.09654456e-06f, 4.72317015e-06f, -6.92179492e-06f, 9.83272639e-06f,
    -1.36197432e-05f, 1.84724122e-05f, -2.46084419e-05f, 3.22760679e-05f, -4.1756437e-05f,  5.33659659e-05f,
    -6.74587136e-05f, 8.44286624e-05f, -0.000104712009f, 0.000128789368f, -0.000157187955f, 0.000190483755f,
    -0.000229303638f, 0.000274327555f, -0.000326290872f, 0.000385986728f, -0.00045426868f,  0.000532053935f,
    -0.000620326842f, 0.00072014326f,  -0.000832635793f, 0.000959020515f, -0.00110060535f,  0.00125880039f,
    -0.00143513107f,  0.00163125549f,  -0.00184898532f,  0.0020903137f,   -0.00235745031f,  0.00265286514f,
    -0.00297934795f,  0.00334008131f,  -0.00373873906f,  0.00417961134f,  -0.00466777431f,  0.00520931277f,
    -0.00581162237f,  0.00648382399f,  -0.00723733706f,  0.0080866972f,   -0.00905072968f,  0.0101542985f,
    -0.0114309583f,   0.0129271243f,   -0.0147088831f,   0.0168735981f,   -0.0195708126f,   0.0230424218f,
    -0.0277066976f,   0.0343543142f,   -0.0446804129f,   0.0630936325f,   -0.10576117f,     0.318194747f
};

/** Upward 2x <-> 4x and 4x <-> 8x. */
inline constexpr float halfband7[7] = {
    3.3726461e-05f, -0.000398780656f, 0.00236224709f, -0.00941479485f, 0.0290976353f, -0.0804030597f, 0.308723032f
};

/** Downward 4x -> 2x. */
inline constexpr float halfband8[8] = {
    -9.53691597e-06f, 0.000124656013f, -0.000814645435f, 0.00355623825f,
    -0.0117745101f,   0.0323764198f,   -0.083425656f,    0.309967041f
};

/** Downward 8x -> 4x. */
inline constexpr float halfband6[6] = {
    -1.44188134e-05f, 0.000304095825f, -0.00284217368f, 0.0159566943f, -0.0648797452f, 0.301475555f
};

} // namespace plkv::halfband
