#pragma once

#include "core/ParameterRange.h"
#include "filters/Filter.h"

#include <memory>
#include <vector>

namespace plkv
{

/*  The catalogue of filter types: one prototype per type, in the fixed order of the type menu.
    A type's position in the list is its type number everywhere (the band's "type" key, its host
    parameter, the band node's type parameter, Filter::typeIndex). Consumers never construct
    filter classes themselves: they read a prototype's name and capability word, or clone it.

    Complete when its constructor returns and read-only afterwards, so a factory may be read from
    the thread that uses it without locks; the processor's and the editor's factories are separate.
*/
class FilterFactory
{
public:
    FilterFactory() = default;
    virtual ~FilterFactory();

    FilterFactory (const FilterFactory&) = delete;
    FilterFactory& operator= (const FilterFactory&) = delete;

    /** Appends a prototype (taking ownership) and stores its position in its typeIndex. Its id
        becomes −1 when the type is hidden, else id, or the position when id is negative. */
    void addFilter (std::unique_ptr<Filter> prototype, const int& id);

    int size() const noexcept { return static_cast<int> (filters.size()); }

    /** The prototype at a position (0 … size − 1). */
    const Filter& getPrototype (int position) const noexcept { return *filters[static_cast<size_t> (position)]; }

    /** The menu id at a position, −1 for a type the menus leave out. */
    int getId (int position) const noexcept { return ids[static_cast<size_t> (position)]; }

    /** A type number clamped to the list: 0 below, the last position from the end on. */
    int clampTypeNumber (int typeNumber) const noexcept;

    /** A new live filter of a type number: the clamped prototype's clone, with typeIndex holding
        the number as asked (unclamped). Allocates. */
    std::unique_ptr<Filter> create (int typeNumber) const;

    std::vector<std::unique_ptr<Filter>> filters;
    std::vector<int> ids;
};

/** The product's thirteen types, in menu order: "Low pass", "High pass", "Peak", "Band stop",
    "Band pass", "Low shelf", "High shelf", "Tilt shelf", "low pass vs", "vintage 1",
    "vintage 2", "vintage bass", "modern". */
class TornelFilterFactory final : public FilterFactory
{
public:
    TornelFilterFactory();
    ~TornelFilterFactory() override;

    static constexpr int numTypes = 13;
};

/** The choice range of the band type host parameters: the thirteen type names in list order
    (values 0 … 12), built from a temporary factory when the program is loaded. */
const ParameterRangeStrings& filterTypeRange();

} // namespace plkv
