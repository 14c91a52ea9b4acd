#include "gui/toolkit/FieldKeys.h"

#include "gui/toolkit/KeyboardFocusReturn.h"

namespace plkv
{

namespace
{
    /** One for the process: it finds the label from the field it hears. */
    class ImmediateFieldKeys : public juce::KeyListener
    {
    public:
        bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override
        {
            auto* field = dynamic_cast<juce::TextEditor*> (origin);
            auto* label = field != nullptr ? dynamic_cast<juce::Label*> (field->getParentComponent()) : nullptr;

            if (label == nullptr || label->getCurrentTextEditor() != field)
                return false;

            // As the field itself tells them apart (a multi-line field keeps Return for new lines).
            // Both delete the field: nothing of it is touched afterwards.
            const bool commit = key == juce::KeyPress::returnKey && ! field->getReturnKeyStartsNewLine();

            if (! commit && key != juce::KeyPress::escapeKey)
                return false;

            juce::Component::SafePointer<juce::Label> safeLabel (label);
            auto* box = dynamic_cast<juce::ComboBox*> (label->getParentComponent());

            if (commit && box != nullptr)
            {
                // A combo box tells its listeners of typed text through the message loop too;
                // handed over as the box's text, they hear it now.
                const auto typed = field->getText();
                label->hideEditor (true);
                box->setText (typed, juce::sendNotificationSync);
            }
            else
            {
                label->hideEditor (! commit);
            }

            // The closed field leaves the focus with nobody: the editor takes it now, not once
            // the message loop has turned.
            if (safeLabel != nullptr)
                KeyboardFocusReturn::takeDroppedFocus (*safeLabel);

            return true;
        }
    };

    ImmediateFieldKeys& immediateFieldKeys()
    {
        static ImmediateFieldKeys keys;
        return keys;
    }
} // namespace

void actOnFieldKeysAtOnce (juce::Label& label)
{
    label.onEditorShow = [&label, earlier = std::move (label.onEditorShow)]
    {
        // A listener added already (a label hooked twice) is not added again.
        if (auto* field = label.getCurrentTextEditor())
            field->addKeyListener (&immediateFieldKeys());

        if (earlier)
            earlier();
    };
}

} // namespace plkv
