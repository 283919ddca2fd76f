// The processor's handling of the user's own impulse response: loading it, dismissing it when a
// program is chosen, and carrying it in the state block.

#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"
#include "processor/StateDocument.h"

namespace
{
// The state block's element for the user's response: the file's name and the samples as 24-bit
// FLAC in Base64. Older states lack it, and older versions of the plug-in pass over it.
const juce::Identifier userResponseTag { "USERRESPONSE" };
const juce::Identifier nameAttribute { "name" };
const juce::Identifier flacAttribute { "flac" };
// Present, as "1", when the file ran past the longest response and was cut.
const juce::Identifier cutAttribute { "cut" };
} // namespace

corvane::StateVocabulary::Child TarnikCorvaneAudioProcessor::userResponseStateElement()
{
    return { userResponseTag.toString(),
             { nameAttribute.toString(), flacAttribute.toString(), cutAttribute.toString() },
             {},
             {} };
}

void TarnikCorvaneAudioProcessor::createUserResponseLoader()
{
    // Made with the processor, so that its pointer never changes while other threads ask for the
    // status; its thread starts with the first file.
    userResponseLoader = std::make_unique<corvane::UserResponseLoader> (
        [this] (corvane::UserResponseLoad outcome, int choicesWhenAsked)
        {
            // A program chosen, or a state restored, while the file was read wins over the file.
            // Compared and installed under the lock, so that a choice or a restore either comes
            // after the install (and replaces it) or is seen by the comparison.
            const juce::ScopedLock lock (userResponseLock);
            if (choicesWhenAsked != programChoices.load())
                ++userResponseCounter;
            else if (outcome.response != nullptr)
                installUserResponse (std::move (outcome.response));
            else
                reportLoadError (outcome.error);
        });
}

void TarnikCorvaneAudioProcessor::loadUserResponseInBackground (const juce::File& file)
{
    userResponseLoader->load (file, programChoices.load());
    ++userResponseCounter;
}

juce::String TarnikCorvaneAudioProcessor::loadUserResponse (const juce::File& file)
{
    auto outcome = corvane::loadUserResponse (file);
    if (outcome.response == nullptr)
    {
        reportLoadError (outcome.error);
        return outcome.error;
    }
    installUserResponse (std::move (outcome.response));
    return {};
}

void TarnikCorvaneAudioProcessor::clearUserResponse()
{
    // Counted as a program choice: a file still being read for the response it replaces is
    // dropped when it arrives.
    ++programChoices;
    installUserResponse (nullptr);
}

std::shared_ptr<const corvane::UserResponse> TarnikCorvaneAudioProcessor::activeUserResponse() const
{
    const juce::ScopedLock lock (userResponseLock);
    return userResponseDismissed.load() ? nullptr : userResponse;
}

TarnikCorvaneAudioProcessor::UserResponseStatus TarnikCorvaneAudioProcessor::userResponseStatus() const
{
    UserResponseStatus status;
    {
        const juce::ScopedLock lock (userResponseLock);
        status.response = activeUserResponse();
        status.error = userResponseError;
        status.errorSequence = userResponseErrors;
    }
    status.loading = userResponseLoader->isBusy();
    return status;
}

void TarnikCorvaneAudioProcessor::parameterChanged (const juce::String& parameterId, float)
{
    if (parameterId != corvane::ParameterIds::program)
        return;
    ++programChoices;
    userResponseDismissed = true;
    ++userResponseCounter;
}

void TarnikCorvaneAudioProcessor::installUserResponse (std::shared_ptr<const corvane::UserResponse> response)
{
    std::shared_ptr<const corvane::UserResponse> previous;
    {
        const juce::ScopedLock lock (userResponseLock);
        previous = std::move (userResponse);
        userResponse = std::move (response);
        userResponseDismissed = false;
        userResponseError.clear();
    }
    ++userResponseCounter;
    // `previous` goes here, outside the lock (the builder may still hold it for a build).
}

void TarnikCorvaneAudioProcessor::reportLoadError (const juce::String& error)
{
    {
        const juce::ScopedLock lock (userResponseLock);
        userResponseError = error;
        ++userResponseErrors;
    }
    ++userResponseCounter;
}

void TarnikCorvaneAudioProcessor::releaseDismissedUserResponse()
{
    if (!userResponseDismissed.load())
        return;
    std::shared_ptr<const corvane::UserResponse> previous;
    const juce::ScopedLock lock (userResponseLock);
    if (userResponseDismissed.exchange (false))
        previous = std::move (userResponse);
}

void TarnikCorvaneAudioProcessor::writeUserResponse (juce::XmlElement& state) const
{
    const auto response = activeUserResponse();
    if (response == nullptr)
        return;
    auto* element = state.createNewChildElement (userResponseTag.toString());
    // A file's name may hold bytes that are not text (a name made on another system): stored as
    // text that reads back, rather than as a reference no reader takes.
    element->setAttribute (nameAttribute, corvane::validXmlText (response->name));
    if (response->wasCut)
        element->setAttribute (cutAttribute, 1);
    element->setAttribute (flacAttribute,
                           juce::Base64::toBase64 (response->flac.getData(), response->flac.getSize()));
}

std::unique_ptr<juce::XmlElement>
    TarnikCorvaneAudioProcessor::takeStoredUserResponse (juce::XmlElement& state)
{
    // Taken out rather than copied: it holds megabytes of text. A damaged block may repeat it;
    // the first one counts.
    std::unique_ptr<juce::XmlElement> element;
    if (auto* stored = state.getChildByName (userResponseTag))
    {
        state.removeChildElement (stored, false);
        element.reset (stored);
    }
    state.deleteAllChildElementsWithTagName (userResponseTag.toString());
    return element;
}

void TarnikCorvaneAudioProcessor::restoreUserResponse (const juce::XmlElement* element)
{
    if (element == nullptr)
    {
        clearUserResponse();
        return;
    }

    // A damaged element leaves the factory program in place and says so; the rest of the state
    // has restored already. Text that is not Base64 is read as no data at all: damaged too.
    juce::MemoryOutputStream flac;
    const bool decoded = juce::Base64::convertFromBase64 (flac, element->getStringAttribute (flacAttribute));
    auto outcome = corvane::restoreUserResponse (
        element->getStringAttribute (nameAttribute), decoded ? flac.getData() : nullptr,
        decoded ? flac.getDataSize() : 0, element->getIntAttribute (cutAttribute) == 1);
    if (outcome.response != nullptr)
    {
        installUserResponse (std::move (outcome.response));
        return;
    }
    clearUserResponse();
    reportLoadError (outcome.error);
}
