// The gallery's engine icons: the five curve icons of the engine menu in the scheme's display
// colours, each above its engine's name.

#include "Gallery.h"

#include "gui/shaper/EngineIcons.h"
#include "gui/toolkit/ColourKeys.h"
#include "gui/toolkit/PluginComponent.h"
#include "gui/toolkit/UiFonts.h"

#include <array>
#include <memory>
#include <vector>

namespace testhost
{

namespace
{
    using CK = plkv::ColourKeys;
    namespace icons = plkv::engineIcons;

    // Shows one cell per name, with the icon on top and the text below. The size is fixed at
    // construction, while the icons wait until an editor can be reached.
    class EngineIcons : public juce::Component,
                        public plkv::PluginComponent
    {
    public:
        static constexpr int cellWidth = 76, nameHeight = 18;

        EngineIcons() { setSize (cellWidth * static_cast<int> (names.size()), icons::iconSize + nameHeight); }

        // The icons take the owning editor's colours, known once the gallery holds the section.
        void parentHierarchyChanged() override
        {
            // This callback can come again whenever a parent changes, so icons that already exist
            // are kept, with the colours they were made with.
            if (! drawables.empty() || getEditor() == nullptr)
                return;

            for (int type = 0; type < static_cast<int> (names.size()); ++type)
            {
                auto icon = icons::makeIcon (type, getSchemeColour ("dispbackground"), getSchemeColour ("dispruler"),
                                             getSchemeColour ("dispsignal"));
                // Centres the icon in its cell: an icon 40 wide, for example, would get (76 - 40)
                // / 2 = 18 pixels on either side.
                icon->setBounds (type * cellWidth + (cellWidth - icons::iconSize) / 2, 0, icons::iconSize, icons::iconSize);
                addAndMakeVisible (*icon);
                drawables.push_back (std::move (icon));
            }
        }

        void paint (juce::Graphics& g) override
        {
            if (getEditor() == nullptr)
                return;

            g.setColour (getSchemeColour (CK::textmain));
            g.setFont (plkv::makeUiFont());

            for (size_t i = 0; i < names.size(); ++i)
                g.drawText (names[i], static_cast<int> (i) * cellWidth, icons::iconSize, cellWidth, nameHeight,
                            juce::Justification::centred, false);
        }

    private:
        // The position in this list is the type number passed to makeIcon, so the names must stay
        // in the order of its types. The array's length also sets the width, here 5 * 76 = 380.
        static constexpr std::array<const char*, 5> names { "harmonic", "tube", "saturation", "steps", "wavefold" };
        std::vector<std::unique_ptr<juce::DrawableComposite>> drawables;
    };

    // Static initialisation stores just the factory; the component is made when a gallery page is
    // built.
    const GalleryRegistration registration { { "Engine icons", [] (GalleryContext&) { return std::make_unique<EngineIcons>(); } } };
} // namespace

} // namespace testhost
