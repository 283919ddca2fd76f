#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

/** The undo history of what the user changes in the editor: every gesture on a parameter (a drag,
    a wheel notch, a key press, a typed value, a reset, a program choice, a switch) becomes one
    step that undo returns to the value the gesture began from and redo repeats.

    Only the editor begins gestures; a host's automation and a restored state set values without
    one, so they never become steps, and a restored state clears the history (`forget`). Undo
    and redo set the values as gestures of their own, so that a host records them as it records
    the user's.

    Message thread only, except `forget` and the parameters' value reports, which may come from any
    thread. */
class EditHistory : private juce::AudioProcessorParameter::Listener
{
public:
    /** Listens to the gestures of each of the processor's parameters. */
    explicit EditHistory (juce::AudioProcessor& processor);
    ~EditHistory() override;

    /** Steps kept at the least, however many there are. */
    static constexpr int minimumSteps = 200;

    bool undo();
    bool redo();
    bool canUndo();
    bool canRedo();

    /** Drops every step, at the history's next use. Any thread (a host restores state where it
        likes). */
    void forget();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void dropStepsIfForgotten();

    juce::AudioProcessor& processor;
    juce::UndoManager undoManager { 0, minimumSteps };
    std::atomic<bool> forgotten { false };
    bool applyingStep = false;
    // The value each parameter had when its open gesture began; NaN while it has none.
    std::vector<float> valuesAtGestureStart;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditHistory)
};
