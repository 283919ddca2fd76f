/*
 * Applies the sound settings from the command line to the processor, and lists its programs and
 * parameters. A setting's text is turned into the parameter's normalised 0 to 1 value and set
 * through setNormalised(); applySetting() picks the reader by the kind of parameter. Texts are
 * checked strictly, since a misread setting would still render and only sound wrong. State and
 * impulse-response files are left to the processor's own loading, and the errors it reports become
 * failures here.
 */
#include "ParameterSetup.h"

#include "Failure.h"
#include "engine/ProgramTable.h"
#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace corvane::cli
{
namespace
{
std::string quoted (const juce::String& text)
{
    return "\"" + text.toStdString() + "\"";
}

// The number a text starts with and the rest after it ("5 kHz" → 5, "kHz").
struct LeadingNumber
{
    double value = 0.0;
    juce::String rest;
};

std::optional<LeadingNumber> leadingNumber (const juce::String& text)
{
    // Has to stay alive until the rest is copied out, as end points into it.
    const auto utf8 = text.trim().toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    // end has not moved when no number stands at the start, as in "Off". Infinite results count as
    // no number too, so "inf" is treated as a word.
    if (end == utf8.c_str() || !std::isfinite (value))
        return std::nullopt;
    return LeadingNumber { value, juce::String::fromUTF8 (end).trim() };
}

// Accepts fractions as well: "0.5" gives 0.5, while "5 kHz" gives nothing because a rest remains.
std::optional<double> wholeNumber (const juce::String& text)
{
    const auto number = leadingNumber (text);
    if (!number.has_value() || number->rest.isNotEmpty())
        return std::nullopt;
    return number->value;
}

// Makes names comparable: "Large  WARM" becomes "large warm". Neighbouring blanks produce empty
// tokens, which must go or they would come back as double spaces.
juce::String collapsed (const juce::String& text)
{
    auto words = juce::StringArray::fromTokens (text.toLowerCase(), " \t", "");
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

juce::String allIds (TarnikCorvaneAudioProcessor& processor)
{
    juce::StringArray ids;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ids.add (withId->getParameterID());
    return ids.joinIntoString (", ");
}

// The parameters' text readers turn almost anything into some number ("loud" reads as 0 %), so
// a text is only handed to the reader when it looks like what the control itself displays: a
// number followed by one of the units the control shows (or its kin: Hz and kHz, ms and s), or
// one of its words such as "Off".
bool looksReadable (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    juce::StringArray units, words;
    // Reads the display at 201 positions, 0 to 1 in steps of 0.005, so the units and words come
    // from the parameter itself and need no table here.
    for (int step = 0; step <= 200; ++step)
    {
        const auto shown = parameter.getText (static_cast<float> (step) / 200.0f, 1024).toLowerCase();
        if (const auto number = leadingNumber (shown))
            units.addIfNotAlreadyThere (number->rest);
        else
            words.addIfNotAlreadyThere (shown.trim());
    }
    // A control may show only one of the two units; either way 5000 Hz, 5 kHz and 5k are all
    // accepted for it.
    if (units.contains ("hz") || units.contains ("khz"))
        units.addArray (juce::StringArray { "hz", "khz", "k" });
    if (units.contains ("ms") || units.contains ("s"))
        units.addArray (juce::StringArray { "ms", "s" });

    const auto lower = text.trim().toLowerCase();
    // "5 kHz" passes if "khz" was collected. A word has to match a shown one completely, so "of"
    // does not pass for "off".
    if (const auto number = leadingNumber (lower))
        return number->rest.isEmpty() || units.contains (number->rest);
    return words.contains (lower);
}

float normalisedForSwitch (const juce::String& id, const juce::String& value)
{
    // 1.0 counts as 1, but 2 or 0.5 falls through to the words, matches none and ends in the
    // failure.
    if (const auto number = wholeNumber (value); number.has_value() && (*number == 0.0 || *number == 1.0))
        return static_cast<float> (*number);

    const auto lower = value.toLowerCase();
    if (juce::StringArray { "on", "yes", "true" }.contains (lower))
        return 1.0f;
    if (juce::StringArray { "off", "no", "false" }.contains (lower))
        return 0.0f;
    throw Failure (id.toStdString() + "=" + value.toStdString() + ": " + id.toStdString() +
                   " is a switch: give 0 or 1, on or off");
}

// Returns the 0 to 1 position for a value in either of two forms: a plain number is measured in
// the parameter's own range, and other text goes to the parameter's reader once looksReadable()
// has approved it.
float normalisedForValue (const juce::RangedAudioParameter& parameter, const juce::String& id,
                          const juce::String& value)
{
    const auto& range = parameter.getNormalisableRange();
    const auto rangeText = juce::String (range.start) + " to " + juce::String (range.end) + ", shown as " +
                           parameter.getText (0.0f, 1024) + " to " + parameter.getText (1.0f, 1024);
    const auto setting = id.toStdString() + "=" + value.toStdString();

    if (const auto number = wholeNumber (value))
    {
        // A hair of slack for the rounding of a range end typed in full.
        const double slack = (range.end - range.start) * 1.0e-6;
        // On a range of 0 to 100 the slack is 0.0001: 100.00005 passes and is pulled back to 100
        // below, while 100.01 fails.
        if (*number < range.start - slack || *number > range.end + slack)
            throw Failure (setting + " is outside " + id.toStdString() +
                           "'s range: " + rangeText.toStdString());
        return range.convertTo0to1 (juce::jlimit (range.start, range.end, static_cast<float> (*number)));
    }

    if (!looksReadable (parameter, value))
        throw Failure (setting + ": " + id.toStdString() + " cannot read " + quoted (value) +
                       "; give a number in its own unit or a value as it is shown, such as " +
                       quoted (parameter.getText (parameter.getDefaultValue(), 1024)) +
                       " (its range: " + rangeText.toStdString() + ")");

    const float normalised = parameter.getValueForText (value);
    if (!std::isfinite (normalised))
        throw Failure (setting + ": " + id.toStdString() + " cannot read " + quoted (value));
    return normalised;
}

// Changes the parameter as a hand on the control would: the gesture calls must stay paired, and
// setValueNotifyingHost() tells the listeners, which setValue() alone does not.
void setNormalised (juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}
} // namespace

std::optional<juce::int64> seedValue (const juce::String& text)
{
    // Digits only: "-1" and "7x" are typos, and a seed too large to hold is one too.
    const auto digits = text.trim().toStdString();
    if (digits.empty() || digits.find_first_not_of ("0123456789") != std::string::npos)
        return std::nullopt;
    // strtoll() sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good seed. 9223372036854775807 still fits; one more does not.
    errno = 0;
    const auto seed = std::strtoll (digits.c_str(), nullptr, 10);
    if (errno == ERANGE)
        return std::nullopt;
    return static_cast<juce::int64> (seed);
}

// Returns the index into kPrograms, not the program's number.
int findProgram (const juce::String& text)
{
    if (const auto number = wholeNumber (text))
    {
        // The numbers have gaps, so 90 is searched for and not used as an index. Comparing as
        // doubles means 21.5 matches nothing instead of being cut to 21.
        for (int index = 0; index < kProgramCount; ++index)
            if (static_cast<double> (kPrograms[static_cast<size_t> (index)].number) == *number)
                return index;
        throw Failure ("there is no program " + text.trim().toStdString() +
                       "; the programs are numbered 1-49, 90-94 and 96-99 (see --list-programs)");
    }

    // The full label wins outright; otherwise the label without its number, or the bare name,
    // must fit exactly one program.
    const auto wanted = collapsed (text);
    juce::Array<int> candidates;
    for (int index = 0; index < kProgramCount; ++index)
    {
        const auto label = TarnikCorvaneAudioProcessor::programLabel (index);
        // Returning at once lets a full label win even when earlier programs are already
        // candidates.
        if (collapsed (label) == wanted)
            return index;
        // Dropping everything up to the first blank turns "21 Large Warm 2.2 s" into "Large Warm
        // 2.2 s". One condition for both forms adds a program once even if both fit.
        if (collapsed (label.fromFirstOccurrenceOf (" ", false, false)) == wanted ||
            collapsed (kPrograms[static_cast<size_t> (index)].name) == wanted)
            candidates.add (index);
    }

    if (candidates.size() == 1)
        return candidates.getFirst();

    if (candidates.isEmpty())
        throw Failure ("no program is called " + quoted (text) + " (see --list-programs)");

    juce::StringArray labels;
    for (const int index : candidates)
        labels.add (quoted (TarnikCorvaneAudioProcessor::programLabel (index)));
    throw Failure (quoted (text) + " fits several programs: " + labels.joinIntoString (", ").toStdString() +
                   "; give the number or the full label");
}

void selectProgram (TarnikCorvaneAudioProcessor& processor, int index)
{
    auto* parameter = processor.parameters.getParameter (ParameterIds::program);
    jassert (parameter != nullptr);
    // The parameter counts in indices, and convertTo0to1() maps them onto the 0 to 1 that is set.
    setNormalised (*parameter, parameter->convertTo0to1 (static_cast<float> (index)));
}

void applySetting (TarnikCorvaneAudioProcessor& processor, const Setting& setting)
{
    auto* parameter = processor.parameters.getParameter (setting.id);
    if (parameter == nullptr)
        throw Failure ("unknown parameter " + quoted (setting.id) + "; the parameters are " +
                       allIds (processor).toStdString());

    if (setting.value.isEmpty())
        throw Failure ("--set " + setting.id.toStdString() + "= has no value");

    // The program has to be tested first: its parameter holds an index, so the general path would
    // take program=21 as index 21 and not as program number 21.
    if (setting.id == ParameterIds::program)
        selectProgram (processor, findProgram (setting.value));
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
        setNormalised (*parameter, normalisedForSwitch (setting.id, setting.value));
    else
        setNormalised (*parameter, normalisedForValue (*parameter, setting.id, setting.value));
}

void loadState (TarnikCorvaneAudioProcessor& processor, const juce::File& file)
{
    const auto name = quoted (file.getFullPathName());
    if (!file.existsAsFile())
        throw Failure ("state file " + name + " does not exist");

    juce::MemoryBlock block;
    if (!file.loadFileAsData (block))
        throw Failure ("cannot read state file " + name);
    // restoreState() takes the size as an int, so a larger one would not survive the cast.
    if (block.getSize() > static_cast<size_t> (std::numeric_limits<int>::max()))
        throw Failure ("state file " + name + " is far too large to be a state");

    // Read exactly as the plug-in reads it, by the processor's own parser. The processor would
    // quietly keep its defaults; a render with settings nobody asked for is worse than no render.
    const auto errorsBefore = processor.userResponseStatus().errorSequence;
    const auto restore = processor.restoreState (block.getData(), static_cast<int> (block.getSize()));
    if (restore.foreignRoot.isNotEmpty())
        throw Failure ("state file " + name + " holds a <" + restore.foreignRoot.toStdString() +
                       "> state, not a Corvane one");
    if (!restore.restored)
        throw Failure ("state file " + name + " does not parse: it is not a state block saved by Corvane");

    // A damaged impulse response in the block leaves the factory program playing: not what the
    // state's owner heard.
    const auto status = processor.userResponseStatus();
    // A moved counter means that this restore raised the error; the error text alone could be left
    // from before.
    if (status.errorSequence != errorsBefore)
        throw Failure ("state file " + name + ": " +
                       status.error.fromFirstOccurrenceOf ("CANNOT LOAD: ", false, false).toStdString());
}

void loadImpulseResponse (TarnikCorvaneAudioProcessor& processor, const juce::File& file)
{
    const auto error = processor.loadUserResponse (file);
    // An empty text is success. JUCE's fromFirstOccurrenceOf() returns an empty string when the
    // prefix is not found, so the wording here has to match the processor's.
    if (error.isNotEmpty())
        throw Failure ("impulse response " + quoted (file.getFullPathName()) + ": " +
                       error.fromFirstOccurrenceOf ("CANNOT LOAD: ", false, false).toStdString());
}

void saveState (TarnikCorvaneAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);

    // Written beside the target and swapped in only once complete, so a failed write leaves an
    // existing state file as it was. The temporary file is deleted when this object goes out of
    // scope.
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    if (!temporary.getFile().replaceWithData (block.getData(), block.getSize()) ||
        !temporary.overwriteTargetFileWithTemporary())
        throw Failure ("cannot write state file " + quoted (file.getFullPathName()));
}

juce::String programList()
{
    juce::String list;
    for (int index = 0; index < kProgramCount; ++index)
        list << TarnikCorvaneAudioProcessor::programLabel (index) << "\n";
    return list;
}

juce::String parameterList (TarnikCorvaneAudioProcessor& processor)
{
    // The heading is an ordinary row, so the widths below allow for it, and it also fixes the
    // number of columns.
    std::vector<juce::StringArray> rows { { "id", "name", "range", "default", "value", "raw" } };
    for (auto* each : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);
        if (parameter == nullptr)
            continue;
        const float value = parameter->getValue();
        // The range is the display text at both ends; raw is the value in the parameter's own
        // unit, the form normalisedForValue() expects of a plain number.
        rows.push_back ({ parameter->getParameterID(), parameter->getName (64),
                          parameter->getText (0.0f, 1024) + " .. " + parameter->getText (1.0f, 1024),
                          parameter->getText (parameter->getDefaultValue(), 1024),
                          parameter->getText (value, 1024),
                          juce::String (parameter->convertFrom0to1 (value)) });
    }

    std::vector<int> widths (static_cast<size_t> (rows.front().size()), 0);
    for (const auto& row : rows)
        for (size_t column = 0; column < widths.size(); ++column)
            widths[column] = std::max (widths[column], row[static_cast<int> (column)].length());

    juce::String table;
    for (const auto& row : rows)
    {
        juce::String line;
        for (size_t column = 0; column < widths.size(); ++column)
        {
            const auto& cell = row[static_cast<int> (column)];
            // If the widest id has 7 characters, the column is 9 wide. The last column gets no
            // padding, as nothing follows it.
            line << (column + 1 < widths.size() ? cell.paddedRight (' ', widths[column] + 2) : cell);
        }
        table << line.trimEnd() << "\n";
    }
    return table;
}
} // namespace corvane::cli
