/*
 * Keeps an ordered list of filter prototypes and hands out clones of them. addFilter() grows two
 * parallel vectors together, so one position selects both a prototype and its menu id. The fixed
 * catalogue is filled in its constructor, and the type-name range is read from a temporary
 * instance of it.
 */
#include "filters/FilterFactory.h"

#include "filters/ToneStackFilter.h"
#include "filters/VariFilter.h"
#include "filters/VariSlopePassFilter.h"

#include <algorithm>

namespace plkv
{

FilterFactory::~FilterFactory()
{
    // In list order, as they were added.
    for (auto& f : filters)
        f.reset();
}

void FilterFactory::addFilter (std::unique_ptr<Filter> prototype, const int& id)
{
    jassert (prototype != nullptr);

    if (prototype == nullptr)
        return;

    // Taken before the push, so it is the index the prototype is about to get.
    const int position = size();
    prototype->typeIndex = position;

    const bool hidden = prototype->hasCapability (Filter::capHidden);
    // Room for the id is made first: if this allocation throws, neither vector has grown, and the
    // later push of the id cannot fail and leave the two lengths different.
    ids.reserve (ids.size() + 1);
    filters.push_back (std::move (prototype));
    ids.push_back (hidden ? -1 : (id >= 0 ? id : position));
}

int FilterFactory::clampTypeNumber (int typeNumber) const noexcept
{
    // The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs ordered
    // bounds. With thirteen types, 20 gives 12 and −3 gives 0.
    return std::clamp (typeNumber, 0, std::max (0, size() - 1));
}

std::unique_ptr<Filter> FilterFactory::create (int typeNumber) const
{
    if (filters.empty())
        return nullptr;

    auto f = getPrototype (clampTypeNumber (typeNumber)).clone();
    // Replaces the clone's −1. Asking the full catalogue for 20 yields the last type, still
    // labelled 20.
    f->typeIndex = typeNumber;
    return f;
}

//==============================================================================
TornelFilterFactory::TornelFilterFactory()
{
    filters.reserve (numTypes);
    ids.reserve (numTypes);

    // The order of these calls defines the type numbers, so inserting or moving one renumbers
    // those after it. The −1 makes the position serve as the id.
    addFilter (std::make_unique<VariFilterLowpass>(), -1);
    addFilter (std::make_unique<VariFilterHighpass>(), -1);
    addFilter (std::make_unique<VariFilterPeak>(), -1);
    addFilter (std::make_unique<VariFilterBandstop>(), -1);
    addFilter (std::make_unique<VariFilterBandpass>(), -1);
    addFilter (std::make_unique<VariFilterLowshelf>(), -1);
    addFilter (std::make_unique<VariFilterHighshelf>(), -1);
    addFilter (std::make_unique<VariFilterTiltshelfMx>(), -1);
    addFilter (std::make_unique<VariSlopePassFilter<0>>(), -1);
    addFilter (std::make_unique<ToneStackFilter<0>>(), -1);
    addFilter (std::make_unique<ToneStackFilter<1>>(), -1);
    addFilter (std::make_unique<ToneStackFilter<2>>(), -1);
    addFilter (std::make_unique<ToneStackFilter<3>>(), -1);
}

TornelFilterFactory::~TornelFilterFactory() = default;

//==============================================================================
const ParameterRangeStrings& filterTypeRange()
{
    static const ParameterRangeStrings range = []
    {
        // Lives only while the lambda runs; the names are copied into juce::String objects, so the
        // range does not depend on it.
        const TornelFilterFactory factory;
        std::vector<juce::String> names;

        for (int i = 0; i < factory.size(); ++i)
            names.emplace_back (factory.getPrototype (i).getName());

        return ParameterRangeStrings (std::move (names));
    }();

    return range;
}

namespace
{
// Built when the program is loaded, before any processor or editor exists.
[[maybe_unused]] const ParameterRangeStrings& typeRangeAtLoad = filterTypeRange();
} // namespace

} // namespace plkv
