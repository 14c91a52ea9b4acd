#pragma once

// The widget gallery: the toolkit's widgets on one page, each bound to a scratch tree, inside an
// editor of the product's processor. The screenshot command pictures it (--gallery) and the
// editor tests use its editor as their host.

#include "gui/toolkit/PluginEditor.h"

#include <functional>
#include <memory>
#include <vector>

namespace testhost
{

/** What the widgets of a section bind to: a scratch tree (not part of the plug-in's state) and the
    processor's undo manager. */
struct GalleryContext
{
    juce::ValueTree scratch;
    juce::UndoManager* undoManager = nullptr;
};

/** A named part of the page: the factory builds its component at the component's own size. */
struct GallerySection
{
    juce::String name;
    std::function<std::unique_ptr<juce::Component> (GalleryContext&)> create;
};

/** Every registered section, ordered by name. */
std::vector<GallerySection> gallerySections();

/** Registers a section at static initialisation: `static const GalleryRegistration r { {...} };`. */
struct GalleryRegistration
{
    explicit GalleryRegistration (GallerySection section);
};

/*  An editor of the product's processor that shows sections one below the other, each under its
    name, on the scheme's background. Widgets bound to `scratch` write through the processor's undo
    manager; the plug-in's state is never touched. Message thread.
*/
class GalleryEditor : public plkv::PluginEditor
{
public:
    /** The registered sections. */
    explicit GalleryEditor (plkv::PluginProcessor& owner);

    /** The given sections only (none: an empty page of `emptySize`, for tests that add their own
        components). */
    GalleryEditor (plkv::PluginProcessor& owner, const std::vector<GallerySection>& sections,
                   juce::Point<int> emptySize = { 600, 400 });

    ~GalleryEditor() override;

    /** The section component of that name, or null. */
    juce::Component* findSection (const juce::String& name) const;

    void paint (juce::Graphics&) override;
    void resized() override;

    GalleryContext context;

    static constexpr int margin = 8;
    static constexpr int titleHeight = 20;

private:
    struct Entry
    {
        juce::String name;
        std::unique_ptr<juce::Component> component;
    };

    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GalleryEditor)
};

} // namespace testhost
