#pragma once
// What convert takes: a header outside these bounds is refused before any
// memory is sized by it.

// No recording is made below this; a lower rate is a damaged header.
constexpr int MIN_RECORDING_RATE = 1000;
// The longest message made unless --max-minutes raises it.
constexpr int DEFAULT_MAX_MINUTES = 60;
// --max-minutes is taken up to a day.
constexpr int MOST_MAX_MINUTES = 24 * 60;
