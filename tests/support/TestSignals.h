#pragma once

#include <algorithm>
#include <cstddef>
#include <random>
#include <vector>

namespace testSignals
{

/** numSamples samples of uniform white noise in [-amplitude, amplitude] from a Mersenne twister
    seeded with seed: the same arguments give the same samples on every run. */
inline std::vector<double> noise (int numSamples, unsigned seed, double amplitude = 1.0)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-amplitude, amplitude);
    std::vector<double> x (static_cast<size_t> (std::max (0, numSamples)));

    for (auto& v : x)
        v = dist (rng);

    return x;
}

} // namespace testSignals
