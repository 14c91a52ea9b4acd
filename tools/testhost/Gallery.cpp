/*
 * Collects named widget factories during static initialisation and builds an editor page from
 * them. The page's constructor runs each factory with one shared scratch tree and undo manager,
 * keeps the components it gets and adds up the page size. Layout and painting then walk the same
 * entries, so titles and components stay in step.
 */
#include "Gallery.h"

#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/UiFonts.h"

#include <algorithm>

namespace testhost
{

namespace
{
    using CK = plkv::ColourKeys;

    std::vector<GallerySection>& registry()
    {
        // Created on first use, so registrations in different source files work in whatever order
        // static initialisation runs them.
        static std::vector<GallerySection> sections;
        return sections;
    }
} // namespace

std::vector<GallerySection> gallerySections()
{
    auto sections = registry();
    // Sorts a copy; sections with equal names keep their order of registration.
    std::stable_sort (sections.begin(), sections.end(),
                      [] (const GallerySection& a, const GallerySection& b) { return a.name < b.name; });
    return sections;
}

GalleryRegistration::GalleryRegistration (GallerySection section)
{
    registry().push_back (std::move (section));
}

//==============================================================================
GalleryEditor::GalleryEditor (plkv::PluginProcessor& owner)
    : GalleryEditor (owner, gallerySections())
{
}

GalleryEditor::GalleryEditor (plkv::PluginProcessor& owner, const std::vector<GallerySection>& sections,
                              juce::Point<int> emptySize)
    : plkv::PluginEditor (owner)
{
    context.scratch = juce::ValueTree ("gallery");
    context.undoManager = &getUndoManager();

    int width = emptySize.x, height = sections.empty() ? emptySize.y : margin;

    for (const auto& section : sections)
    {
        auto component = section.create ? section.create (context) : nullptr;

        // A section with no factory, or whose factory returns null, takes up no room.
        if (component == nullptr)
            continue;

        width = std::max (width, component->getWidth() + 2 * margin);
        // Components 100 and 50 high give 8 + (20 + 100 + 8) + (20 + 50 + 8) = 214. The steps in
        // resized must match this sum.
        height += titleHeight + component->getHeight() + margin;
        addAndMakeVisible (*component);
        entries.push_back ({ section.name, std::move (component) });
    }

    // Comes last because it triggers resized, which places the entries.
    setSize (width, height);
}

GalleryEditor::~GalleryEditor()
{
    // The widgets go before the editor base they find their colours through.
    entries.clear();
}

juce::Component* GalleryEditor::findSection (const juce::String& name) const
{
    for (const auto& entry : entries)
        if (entry.name == name)
            return entry.component.get();

    return nullptr;
}

void GalleryEditor::resized()
{
    int y = margin;

    for (auto& entry : entries)
    {
        y += titleHeight;
        entry.component->setTopLeftPosition (margin, y);
        y += entry.component->getHeight() + margin;
    }
}

void GalleryEditor::paint (juce::Graphics& g)
{
    g.fillAll (getSchemeColour (CK::backgroundbottommost));

    g.setColour (getSchemeColour (CK::texttitle, CK::textmain));
    g.setFont (plkv::makeUiFont().boldened());

    for (const auto& entry : entries)
        g.drawText (entry.name, margin, entry.component->getY() - titleHeight, getWidth() - 2 * margin, titleHeight,
                    juce::Justification::centredLeft, true);
}

} // namespace testhost
