#pragma once

#include <functional>

namespace corvane
{
/** Asked now and then during a long piece of work (a response build): true means give up and
    return at once. Empty means never. */
using StopRequest = std::function<bool()>;

inline bool stopRequested (const StopRequest& request)
{
    return request && request();
}
} // namespace corvane
