/*
 * Switches scheduling on construction and puts the saved policy and priority back on destruction,
 * which must happen on the same thread because both ends use pthread_self.
 */
#pragma once

#include <pthread.h>
#include <sched.h>

namespace corvane::bench
{
/** Runs the calling thread SCHED_FIFO while it lives, when the system allows it. */
class RealtimeScope
{
public:
    explicit RealtimeScope (bool wanted)
    {
        if (!wanted)
            return;
        pthread_getschedparam (pthread_self(), &oldPolicy, &oldParam);
        sched_param param {};
        param.sched_priority = 70;
        // A refusal, as when the privilege is lacking, leaves engaged false, so the destructor
        // restores nothing.
        engaged = pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
    }

    ~RealtimeScope()
    {
        if (engaged)
            pthread_setschedparam (pthread_self(), oldPolicy, &oldParam);
    }

    RealtimeScope (const RealtimeScope&) = delete;
    RealtimeScope& operator= (const RealtimeScope&) = delete;

    bool isEngaged() const { return engaged; }

private:
    bool engaged = false;
    int oldPolicy = SCHED_OTHER;
    sched_param oldParam {};
};
} // namespace corvane::bench
