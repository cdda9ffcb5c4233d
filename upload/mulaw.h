#pragma once

#include <cstdint>

// One signed 16-bit linear sample to its G.711 mu-law byte.
std::uint8_t linear_to_mulaw(std::int16_t sample);
