// corvane-snapshot run as a user runs it: the picture's pixel size at each width and scale, a
// user's own response on the program display, and the mistakes it must refuse without leaving a
// file, a temporary or a damaged picture behind.

#include "RendererHarness.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstring>

using namespace corvane::test;

namespace
{
struct PngSize
{
    int width = 0;
    int height = 0;
};

/** The size in a PNG's header, read from the bytes rather than by an image decoder. A file that
    does not end in the IEND chunk was cut short and fails the test. */
PngSize pngSize (const juce::File& file)
{
    static const unsigned char signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    static const unsigned char end[] = { 0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82 };

    juce::MemoryBlock data;
    if (!file.loadFileAsData (data) || data.getSize() < 24 + sizeof (end))
    {
        ADD_FAILURE() << "no picture in " << file.getFullPathName();
        return {};
    }
    const auto* bytes = static_cast<const unsigned char*> (data.getData());
    if (std::memcmp (bytes, signature, sizeof (signature)) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0 ||
        std::memcmp (bytes + data.getSize() - sizeof (end), end, sizeof (end)) != 0)
    {
        ADD_FAILURE() << file.getFullPathName() << " is not a whole PNG";
        return {};
    }
    const auto bigEndian = [bytes] (size_t at)
    { return static_cast<int> (bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]); };
    return { bigEndian (16), bigEndian (20) };
}

class SnapshotTest : public RendererTest
{
protected:
    SnapshotTest() { toolPath = CORVANE_SNAPSHOT_PATH; }

    /** Every file and folder under the scratch folder, hidden ones included, by relative path. */
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto& each : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            names.push_back (each.getRelativePathFrom (folder).toStdString());
        std::sort (names.begin(), names.end());
        return names;
    }
};
} // namespace

// The editor keeps its aspect ratio and its limits whatever width is asked for; --scale multiplies
// the pixels of the limited size. Each run replaces the last picture and leaves nothing else.
TEST_F (SnapshotTest, PictureSizeFollowsWidthLimitsAndScale)
{
    const struct
    {
        std::vector<std::string> arguments;
        int width, height;
    } cases[] = {
        { {}, 1100, 640 },
        { { "--width", "825" }, 825, 480 },
        { { "--width=1650" }, 1650, 960 },
        { { "--width", "1000" }, 1000, 582 },
        { { "--width", "700" }, 825, 480 },
        { { "--width", "2000" }, 1650, 960 },
        { { "--scale", "2" }, 2200, 1280 },
        { { "--width", "2000", "--scale", "2" }, 3300, 1920 },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (each.arguments));
        auto arguments = each.arguments;
        arguments.push_back ("out.png");
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto size = pngSize (file ("out.png"));
        EXPECT_EQ (size.width, each.width);
        EXPECT_EQ (size.height, each.height);
        EXPECT_EQ (listing(), std::vector<std::string> { "out.png" });
    }
}

// Played into while drift moves, the picture shows a level that depends on drift's pattern: with
// a seed the same picture comes back, and another seed draws another one.
TEST_F (SnapshotTest, ASeedMakesThePictureRepeatable)
{
    const auto pictureWithSeed = [&] (const char* seed, const char* name)
    {
        const auto result =
            run ({ "--set", "drift=100", "--signal", "2", "--ticks", "20", "--seed", seed, name });
        EXPECT_EQ (result.exitCode, 0) << result.err;
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file (name).loadFileAsData (bytes));
        return bytes;
    };

    const auto first = pictureWithSeed ("5", "first.png");
    EXPECT_TRUE (pictureWithSeed ("5", "again.png") == first);
    EXPECT_FALSE (pictureWithSeed ("6", "other.png") == first);
}

// Each mistake ends with the exit code of its kind (2 for the command line, 1 for the rest), the
// tool's name and the fault on standard error, and the folder exactly as it was: no new file, no
// temporary, and an earlier picture under the output's name untouched.
TEST_F (SnapshotTest, MistakesAreReportedAndLeaveTheFolderAsItWas)
{
    ASSERT_EQ (run ({ "keep.png" }).exitCode, 0);
    juce::MemoryBlock kept;
    ASSERT_TRUE (file ("keep.png").loadFileAsData (kept));
    // A folder by the output's name cannot be replaced: the write itself fails.
    ASSERT_TRUE (file ("taken.png").getChildFile ("inside.txt").create());
    ASSERT_TRUE (file ("corrupt.state").replaceWithText ("not a state"));
    // A block that once made the tools spin for ever.
    ASSERT_TRUE (
        juce::File (juce::String (CORVANE_STATE_CORPUS) + "/processing-instruction-inside-an-element")
            .copyFileTo (file ("seed.state")));
    const auto before = listing();

    const struct
    {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> mentions;
    } cases[] = {
        { { "--program", "50", "out.png" }, 1, { "no program 50" } },
        { { "--program", "Cathedral", "keep.png" }, 1, { "Cathedral" } },
        { { "--set", "mix=loud", "keep.png" }, 1, { "mix", "loud" } },
        { { "--set", "wetness=3", "out.png" }, 1, { "unknown parameter \"wetness\"" } },
        { { "--state", "nowhere.state", "keep.png" }, 1, { "nowhere.state", "does not exist" } },
        { { "--state", "corrupt.state", "out.png" }, 1, { "corrupt.state", "does not parse" } },
        { { "--state", "seed.state", "out.png" }, 1, { "seed.state", "does not parse" } },
        { { "--state", "", "out.png" }, 2, { "--state needs a file name" } },
        { { "--ir=", "out.png" }, 2, { "--ir needs a file name" } },
        { { "--ir", "nowhere.wav", "out.png" }, 1, { "nowhere.wav", "file not found" } },
        { { "--ir", "corrupt.state", "keep.png" }, 1, { "corrupt.state", "not an audio file" } },
        { { "no/such/folder/out.png" }, 1, { "no/such/folder", "no such folder" } },
        { { "taken.png" }, 1, { "cannot write", "taken.png" } },
        { { "--loud", "keep.png" }, 2, { "unknown option --loud", "corvane-snapshot --help" } },
        { { "--width", "wide", "out.png" }, 2, { "--width", "wide" } },
        { { "--scale", "5", "out.png" }, 2, { "--scale", "1 to 4" } },
        { { "--seed", "x", "out.png" }, 2, { "--seed", "\"x\"" } },
        { { "out.jpg" }, 2, { "PNG", "out.jpg" } },
        { { "--width", "900" }, 2, { "no output file" } },
        { { "keep.png", "out.png" }, 2, { "one output file only" } },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (each.arguments));
        const auto result = run (each.arguments, "timeout -s KILL 60");
        EXPECT_EQ (result.exitCode, each.exitCode) << result.err;
        EXPECT_EQ (result.err.rfind ("corvane-snapshot: ", 0), 0u) << result.err;
        for (const auto& mention : each.mentions)
        {
            EXPECT_NE (result.err.find (mention), std::string::npos) << result.err;
        }
        EXPECT_TRUE (result.out.empty()) << result.out;
        EXPECT_EQ (listing(), before);
        juce::MemoryBlock keptNow;
        EXPECT_TRUE (file ("keep.png").loadFileAsData (keptNow) && keptNow == kept);
    }
}

// With --ir the program display shows two dashes in place of the program's number: in each digit
// the middle segment alone is lit. Program 8 ("08") lights every segment but the first digit's
// middle one, so each segment checked changes between the two pictures.
TEST_F (SnapshotTest, UsersResponseShowsDashesInPlaceOfTheProgramNumber)
{
    writeAudio (file ("room.wav"), noise (2, 24000), 48000.0, 24);
    for (const bool user : { false, true })
    {
        SCOPED_TRACE (user ? "with --ir" : "the program alone");
        std::vector<std::string> arguments { "--program", "8", "--width", "1100", "out.png" };
        if (user)
            arguments.insert (arguments.begin(), { "--ir", "room.wav" });
        const auto result = run (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.err;
        const auto image = juce::ImageFileFormat::loadFrom (file ("out.png"));
        ASSERT_TRUE (image.isValid());

        // The digits of the 196 × 312 display at (24, 80) in a 1100-wide window, each leaning
        // right about its middle line.
        const float height = 144.0f / 1.22f, width = 0.52f * height, gap = 0.18f * height;
        const float top = 80.0f + 54.0f + 70.0f - height / 2.0f, middle = top + height / 2.0f;
        const float half = 0.17f * width / 2.0f;
        for (const int digit : { 0, 1 })
        {
            const float left =
                24.0f + 98.0f - (2.0f * width + gap) / 2.0f + static_cast<float> (digit) * (width + gap);
            const std::pair<char, juce::Point<float>> segments[] = {
                { 'a', { left + width / 2.0f, top + half } },
                { 'b', { left + width - half, (top + middle) / 2.0f } },
                { 'c', { left + width - half, (middle + top + height) / 2.0f } },
                { 'd', { left + width / 2.0f, top + height - half } },
                { 'e', { left + half, (middle + top + height) / 2.0f } },
                { 'f', { left + half, (top + middle) / 2.0f } },
                { 'g', { left + width / 2.0f, middle } },
            };
            for (const auto& [segment, centre] : segments)
            {
                const auto pixel = image.getPixelAt (
                    static_cast<int> (centre.x - 0.09f * (centre.y - middle)), static_cast<int> (centre.y));
                const bool lit = user ? segment == 'g' : !(digit == 0 && segment == 'g');
                EXPECT_EQ (pixel.getRed() > 200, lit) << "digit " << digit << ", segment " << segment
                                                      << ", red " << static_cast<int> (pixel.getRed());
            }
        }
    }
}
