/*
 * Pairs the start and end of each parameter gesture and records the change between them as one
 * undoable step. The start stores the value in valuesAtGestureStart; the end compares and, if it
 * differs, hands a ParameterStep to the undo manager. forget only raises an atomic flag; the next
 * undo, redo, query or recorded step does the clearing.
 */
#include "processor/EditHistory.h"

#include <cmath>
#include <limits>

namespace
{
/** One gesture's change of one parameter, in normalised values. */
class ParameterStep : public juce::UndoableAction
{
public:
    ParameterStep (juce::AudioProcessorParameter& changed, float before, float after, bool& applyingStep)
        : parameter (changed)
        , valueBefore (before)
        , valueAfter (after)
        , applying (applyingStep)
    {
    }

    // The first perform comes right after the gesture, with the value already there.
    bool perform() override { return apply (valueAfter); }
    bool undo() override { return apply (valueBefore); }

private:
    bool apply (float value)
    {
        if (parameter.getValue() != value)
        {
            // The gesture calls below report back to parameterGestureChanged before they return;
            // this flag makes it ignore them, so an undo is not taken for a new edit.
            const juce::ScopedValueSetter<bool> notAStep (applying, true);
            parameter.beginChangeGesture();
            parameter.setValueNotifyingHost (value);
            parameter.endChangeGesture();
        }
        // An unchanged value counts as success too: on false the undo manager would drop the
        // action, or clear its history during an undo.
        return true;
    }

    juce::AudioProcessorParameter& parameter;
    const float valueBefore, valueAfter;
    bool& applying;
};

// NaN equals nothing, itself included, so test for it with std::isnan.
constexpr float noGesture = std::numeric_limits<float>::quiet_NaN();
} // namespace

EditHistory::EditHistory (juce::AudioProcessor& owner)
    : processor (owner)
    , valuesAtGestureStart (static_cast<size_t> (owner.getParameters().size()), noGesture)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

EditHistory::~EditHistory()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

bool EditHistory::undo()
{
    dropStepsIfForgotten();
    return undoManager.undo();
}

bool EditHistory::redo()
{
    dropStepsIfForgotten();
    return undoManager.redo();
}

bool EditHistory::canUndo()
{
    dropStepsIfForgotten();
    return undoManager.canUndo();
}

bool EditHistory::canRedo()
{
    dropStepsIfForgotten();
    return undoManager.canRedo();
}

void EditHistory::forget()
{
    forgotten = true;
}

void EditHistory::dropStepsIfForgotten()
{
    // Reads and lowers the flag in one operation, so a forget arriving just afterwards still
    // counts next time.
    if (forgotten.exchange (false))
        undoManager.clearUndoHistory();
}

void EditHistory::parameterValueChanged (int, float)
{
    // Values move from every thread, the audio thread included; only gestures matter here.
}

void EditHistory::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    // Gestures are the editor's, on the message thread; undo's own are not steps.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (applyingStep || messageManager == nullptr || !messageManager->isThisTheMessageThread() ||
        !juce::isPositiveAndBelow (parameterIndex, static_cast<int> (valuesAtGestureStart.size())))
        return;

    auto* parameter = processor.getParameters()[parameterIndex];
    auto& before = valuesAtGestureStart[static_cast<size_t> (parameterIndex)];
    if (gestureIsStarting)
    {
        before = parameter->getValue();
        return;
    }
    // An end whose start was not recorded has nothing to return to.
    if (std::isnan (before))
        return;
    const auto after = parameter->getValue();
    const auto valueBefore = before;
    before = noGesture;
    // A drag from 0.3 to 0.7 and back to 0.3 adds no step.
    if (after == valueBefore)
        return;

    // Has to precede perform, or a pending forget would later drop the new step as well.
    dropStepsIfForgotten();
    // Keeps this gesture apart from the previous one; in a shared transaction a single undo would
    // revert both.
    undoManager.beginNewTransaction();
    undoManager.perform (new ParameterStep (*parameter, valueBefore, after, applyingStep));
}
