// What one more instance costs, as in a session of many reverbs: eight processors made and
// prepared one after another (block 512, the default program), each one's time to construct and
// to prepare and the resident memory it adds, at 48 and 192 kHz. Each rate runs in a fresh child
// process, so that the first instance there pays for what a process pays once.
//   build/release/bench/corvane-instance-bench [--instances N]
#include "processor/PluginProcessor.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (sysconf (_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void measure (double sampleRate, int instances)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::printf ("%.0f Hz, block 512\n", sampleRate);
    std::printf ("  instance  construct ms  prepare ms  total ms  added MB\n");

    std::vector<std::unique_ptr<TarnikCorvaneAudioProcessor>> made;
    std::vector<double> totals, added;
    for (int i = 0; i < instances; ++i)
    {
        const double before = residentMegabytes();
        const auto start = std::chrono::steady_clock::now();
        made.push_back (std::make_unique<TarnikCorvaneAudioProcessor>());
        const double constructed = millisecondsSince (start);
        made.back()->prepareToPlay (sampleRate, 512);
        const double total = millisecondsSince (start);
        // What the instance holds once settled: its builder lets its scratch memory go after a
        // second without builds.
        juce::Thread::sleep (1500);
        const double grown = residentMegabytes() - before;
        std::printf ("  %8d  %12.1f  %10.1f  %8.1f  %8.2f\n", i + 1, constructed, total - constructed, total,
                     grown);
        if (i > 0)
        {
            totals.push_back (total);
            added.push_back (grown);
        }
    }
    if (!totals.empty())
    {
        std::sort (totals.begin(), totals.end());
        std::sort (added.begin(), added.end());
        std::printf ("  after the first: median %.1f ms, worst %.1f ms; median %.2f MB, most %.2f MB\n\n",
                     totals[totals.size() / 2], totals.back(), added[added.size() / 2], added.back());
    }
}
} // namespace

int main (int argc, char** argv)
{
    int instances = 8;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--instances" && i + 1 < argc)
            instances = std::max (2, std::stoi (argv[++i]));
        else
        {
            std::fprintf (stderr, "usage: corvane-instance-bench [--instances N]\n");
            return 2;
        }
    }

    for (const double sampleRate : { 48000.0, 192000.0 })
    {
        std::fflush (stdout);
        const pid_t child = fork();
        if (child == 0)
        {
            measure (sampleRate, instances);
            std::fflush (stdout);
            _exit (0);
        }
        int status = 0;
        waitpid (child, &status, 0);
        if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return 1;
    }
    return 0;
}
