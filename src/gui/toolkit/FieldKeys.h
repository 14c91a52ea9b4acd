#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace plkv
{

/*  Return and Escape in a label's text field, acted on the moment they arrive.

    JUCE's text editor posts both to its listeners through the message loop. A key typed right
    behind them reaches the field while it is still open whenever the loop is busy (the window
    system hands a stalled loop both keys at once): Ctrl+Z after a typed value then undoes the
    typing inside the field, and the value is never written. With this, Return commits and Escape
    discards before the next key is looked at, so that key goes where it would have gone after a
    pause (Ctrl+Z to the editor).

    Hooks every field the label opens from now on, through its onEditorShow (an earlier callback
    still runs, after this). Message thread.
*/
void actOnFieldKeysAtOnce (juce::Label& label);

} // namespace plkv
