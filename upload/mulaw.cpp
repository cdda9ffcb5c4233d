#include "upload/mulaw.h"

// G.711 mu-law: the 14-bit magnitude plus the bias of 33 falls in one of eight
// segments (the position of its highest set bit); four bits below that bit
// are the step within the segment. The whole byte is sent inverted.
std::uint8_t linear_to_mulaw(std::int16_t sample)
{
    constexpr int bias = 33;
    constexpr int clip = 8159;
    int value = sample >> 2;
    int sign = 0;
    if (value < 0) {
        value = -value;
        sign = 0x80;
    }
    if (value > clip)
        value = clip;
    value += bias;
    int segment = 0;
    for (int rest = value >> 6; rest != 0; rest >>= 1)
        ++segment;
    // The clipped magnitude plus the bias reaches 8192, one past the last
    // segment: it takes the top code.
    const int mantissa = segment > 7 ? 0x0F : (value >> (segment + 1)) & 0x0F;
    if (segment > 7)
        segment = 7;
    return static_cast<std::uint8_t>(~(sign | (segment << 4) | mantissa) & 0xFF);
}
