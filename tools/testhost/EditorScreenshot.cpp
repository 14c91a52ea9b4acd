/*
 * Turns one request into a PNG by running a processor and an editor in a temporary home folder
 * that is deleted on the way out. Inputs under the real home are found first, because the same
 * folder lookup leads elsewhere once ScopedHome is in force. Preset, scale and scheme are applied
 * in that order before the editor is built. The signal then plays block by block with the message
 * loop running in between, the requested pages open, and the snapshot is taken. Cropping and
 * writing need only the image, so they come after the editor is gone.
 */
#include "EditorScreenshot.h"

#include "Gallery.h"
#include "TempFolder.h"

#include "core/DataFolders.h"
#include "core/Keys.h"
#include "gui/editor/TornelGUI.h"
#include "gui/spectrum/FrequencyViewSettings.h"
#include "gui/toolkit/ScalablePluginEditor.h"
#include "processor/TornelAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <memory>

namespace testhost
{

namespace
{
    using GK = plkv::GlobalKeySet;

    /** The scheme folder of the current HOME, without creating anything. */
    juce::File userSchemeFolder()
    {
        // Looked up afresh on each call: before ScopedHome it gives the user's folder to copy
        // from, under ScopedHome the private one to copy to.
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile (plkv::makerFolderName)
            .getChildFile (plkv::bundleFolderName)
            .getChildFile ("ColorSchemes");
    }

    // Leaves ok false and the sizes at zero, so the message is all the caller gets.
    ScreenshotResult failure (const juce::String& message)
    {
        ScreenshotResult r;
        r.error = message;
        return r;
    }
} // namespace

ScreenshotResult writeEditorScreenshot (const ScreenshotRequest& request)
{
    // Everything from the user's folders is read before HOME moves to the private folder.
    juce::File schemeSource;
    juce::String schemeName;

    if (request.scheme.isNotEmpty())
    {
        // getChildFile keeps an absolute path as it is, so relative and absolute paths both work.
        const auto asFile = juce::File::getCurrentWorkingDirectory().getChildFile (request.scheme);

        // Both tests must hold. A text ending in .xml that names no existing file falls through to
        // the lookup by scheme name.
        if (request.scheme.endsWithIgnoreCase (".xml") && asFile.existsAsFile())
        {
            schemeSource = asFile;
            schemeName = asFile.getFileNameWithoutExtension();
        }
        else
        {
            const auto folder = userSchemeFolder();
            schemeSource = folder.getChildFile (request.scheme).withFileExtension ("xml");
            schemeName = request.scheme;

            // A name such as "../other" resolves to a place outside the folder and is refused in
            // the same way as a missing scheme.
            if (! schemeSource.isAChildOf (folder) || ! schemeSource.existsAsFile())
                return failure ("no colour scheme \"" + request.scheme + "\": give a scheme name from "
                                + folder.getFullPathName() + " or the path of an .xml scheme file");
        }
    }

    juce::MemoryBlock presetBytes;

    // A default File means that no preset was asked for. The bytes are kept in memory until there
    // is a processor to take them.
    if (request.preset != juce::File() && (! request.preset.existsAsFile() || ! request.preset.loadFileAsData (presetBytes)))
        return failure ("cannot read the preset file " + request.preset.getFullPathName());

    const auto privateHome = createPrivateTempFolder ("tornel-screenshot");

    if (privateHome == juce::File())
        return failure ("cannot create a private folder in " + juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName());

    // Declared outside the block below, so the folder is deleted after the processor, the editor
    // and ScopedHome are gone, on the early returns too.
    struct RemovedAtExit
    {
        juce::File folder;
        ~RemovedAtExit() { folder.deleteRecursively(); }
    } removedAtExit { privateHome };

    ScreenshotResult result;

    {
        // First in its block and so destroyed last: the processor and editor are built, run and
        // torn down under the private home.
        const ScopedHome home (privateHome);

        if (schemeSource != juce::File())
        {
            // The copy is made before the processor exists, so the scheme file is in place when
            // its name is set as a property.
            const auto target = userSchemeFolder().getChildFile (schemeName).withFileExtension ("xml");

            if (! target.getParentDirectory().createDirectory() || ! schemeSource.copyFileTo (target))
                return failure ("cannot copy the colour scheme " + schemeSource.getFullPathName());
        }

        TornelAudioProcessor processor;

        // The state goes in first, so a scale or scheme in the request is written after it and has
        // the last word.
        if (! presetBytes.isEmpty())
            processor.setStateInformation (presetBytes.getData(), static_cast<int> (presetBytes.getSize()));

        // Asks whether a scale was given, not whether it is non-zero.
        if (request.scalePercent)
            processor.globalParams.setProperty (GK::guiscale, *request.scalePercent, nullptr);

        if (schemeName.isNotEmpty())
            processor.globalParams.setProperty (GK::guicolorscheme, schemeName, nullptr);

        processor.prepareToPlay (request.sampleRate, request.blockSize);

        // The gallery is drawn at its base size and pictured at the scale, as the scalable editor would.
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        float pictureScale = 1.0f;

        if (request.gallery)
        {
            editor = std::make_unique<GalleryEditor> (processor);
            const double percent = processor.globalParams.getProperty (GK::guiscale, 100.0);
            // A percentage becomes a factor, 150 giving 1.5. Values outside 25 to 800 give 1.0,
            // and a setting that is absent counts as 100.
            pictureScale = static_cast<float> (percent >= 25.0 && percent <= 800.0 ? percent / 100.0 : 1.0);
        }
        else
        {
            // createEditorIfNeeded also records the editor as the processor's active one, which is
            // why this branch needs editorBeingDeleted later and the gallery does not.
            editor.reset (processor.createEditorIfNeeded());
        }

        if (editor == nullptr)
            return failure ("the processor made no editor");

        // Timers, the deferred resize and the settings link.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);

        if (request.signal.getNumSamples() > 0)
        {
            const int channels = processor.getTotalNumInputChannels();
            // processBlock uses one buffer for input and output, so it needs the larger of the two
            // channel counts.
            juce::AudioBuffer<float> block (std::max (channels, processor.getTotalNumOutputChannels()), request.blockSize);
            juce::MidiBuffer midi;

            for (int pos = 0; pos < request.signal.getNumSamples(); pos += request.blockSize)
            {
                // The last block may be shorter: 1100 samples at a block size of 512 are rendered
                // as 512, 512 and 76.
                const int n = std::min (request.blockSize, request.signal.getNumSamples() - pos);
                // The view refers to the memory of block without copying it. It is cleared because
                // the previous block's output is still there.
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), n);
                view.clear();

                // A mono signal goes to both of the first two channels, as the source index stops
                // at its last channel. Further channels stay silent.
                for (int ch = 0; ch < std::min (2, view.getNumChannels()); ++ch)
                    view.copyFrom (ch, 0, request.signal, std::min (ch, request.signal.getNumChannels() - 1), pos, n);

                midi.clear();
                processor.processBlock (view, midi);
                result.samplesRendered += n;
                // Gives timers and messages a turn between blocks, so the editor can follow the
                // signal while it plays.
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            }

            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        if (request.settingsPage)
        {
            // The main view sits inside the scalable editor, hence two casts. An editor built
            // differently ends in a failure message, not a null access.
            auto* outer = dynamic_cast<plkv::ScalablePluginEditor*> (editor.get());
            auto* view = outer != nullptr ? dynamic_cast<TornelGUI*> (outer->getInnerEditor()) : nullptr;

            if (view == nullptr)
                return failure ("the editor has no settings page");

            view->showGlobalSettings();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        // The options as their button shows them, in a call-out box that takes no modal state
        // (the offscreen editor can hold no keyboard focus).
        std::unique_ptr<juce::Component> optionsContent;
        // Declared after the editor and the content, so an early return destroys the box, the
        // content and the editor in that order, as the resets below do.
        std::unique_ptr<juce::CallOutBox> optionsBox;

        if (request.analyserOptions)
        {
            auto* outer = dynamic_cast<plkv::ScalablePluginEditor*> (editor.get());
            auto* view = outer != nullptr ? dynamic_cast<TornelGUI*> (outer->getInnerEditor()) : nullptr;

            if (view == nullptr)
                return failure ("the editor has no analyser options");

            processor.params.setProperty (plkv::ProcessorKeySet::widescopetab, 0, nullptr);
            optionsContent = std::make_unique<FrequencyViewSettings> (view);
            optionsBox = view->spectrumSection.makeOptionsBox (*optionsContent);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        }

        // The message loop is not run again between this call and the snapshot, so a change that
        // relies on a timer or a posted message has to be completed by the callback itself.
        if (request.prepareEditor)
            request.prepareEditor (*editor);

        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, pictureScale);
        optionsBox.reset();
        optionsContent.reset();

        // As a host does: the processor lets go of its editor before it is deleted.
        if (! request.gallery)
            processor.editorBeingDeleted (editor.get());

        editor.reset();

        if (request.area)
        {
            // The product's editor is scaled by "guiscale" itself, the gallery by the snapshot.
            const double percent = processor.globalParams.getProperty (GK::guiscale, 100.0);
            const double scale = percent >= 25.0 && percent <= 800.0 ? percent / 100.0 : 1.0;
            // At 150 percent an area of (10, 10, 101, 50) becomes (15, 15, 151.5, 75), is widened
            // to whole pixels as (15, 15, 152, 75) and is then cut to the picture.
            const auto area = (request.area->toDouble() * scale).getSmallestIntegerContainer().getIntersection (image.getBounds());

            if (area.isEmpty())
                return failure ("the area lies outside the picture");

            // A clipped image still refers to the pixels of the whole picture; the copy has its
            // own.
            image = image.getClippedImage (area).createCopy();
        }

        // FileOutputStream appends to an existing file, so an old picture has to go first. The
        // failures above leave it in place.
        request.output.deleteFile();

        if (! request.output.getParentDirectory().createDirectory())
            return failure ("cannot create the folder of " + request.output.getFullPathName());

        {
            juce::FileOutputStream out (request.output);
            juce::PNGImageFormat png;

            if (! out.openedOk() || ! png.writeImageToStream (image, out))
                return failure ("cannot write " + request.output.getFullPathName());
        }

        result.ok = true;
        // Pixels of the written picture, after scaling and cropping.
        result.width = image.getWidth();
        result.height = image.getHeight();
    }

    return result;
}

} // namespace testhost
