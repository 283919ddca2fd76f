// Xlib's macros (None, Status, ...) clash with other headers, so Xlib stays in this file alone.
#include <X11/Xlib.h>

#include <iostream>

namespace
{
int reportXError (Display*, XErrorEvent* event)
{
    // Asking for a property under an atom no window manager has made: expected, and harmless.
    if (event->error_code == BadAtom)
        return 0;
    std::cerr << "X error " << static_cast<int> (event->error_code) << " (request "
              << static_cast<int> (event->request_code) << "), ignored\n";
    return 0;
}
} // namespace

void installTolerantXErrorHandler()
{
    XSetErrorHandler (reportXError);
}
