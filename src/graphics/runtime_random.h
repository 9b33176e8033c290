// The C run-time library's rand() of the platform the titles were made for: the random scatter of FILTER
// draws from it, so that one seed scatters a picture as it did there.
#pragma once

#include <cstdint>

namespace kavrin {

struct RuntimeRandom {
    uint32_t state = 1;  // as the library starts before any seed
    void Seed(uint32_t seed) { state = seed; }
    // 0..32767
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

// Seconds since 1970-01-01 00:00:00 of a calendar time (the library's time(), taken as universal time), the
// seed the run-time library is given at start-up.
inline uint32_t SecondsSinceEpoch(int year, int month, int day, int hour, int minute, int second) {
    // Days from the civil calendar: years counted from March, so that leap days fall at a year's end.
    const int64_t y = static_cast<int64_t>(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yearOfEra = y - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    const int64_t days = era * 146097 + dayOfEra - 719468;
    return static_cast<uint32_t>(days * 86400 + hour * 3600 + minute * 60 + second);
}

}  // namespace kavrin
