#pragma once

#include <stdexcept>
#include <string>

namespace corvane::cli
{
/** Ends the program with a message on standard error and a non-zero exit code. Thrown by every
    unit of the renderer; only main catches it. */
class Failure : public std::runtime_error
{
public:
    // Exit codes: a command line that makes no sense is told apart from a render that failed,
    // so that scripts can tell a typo from a bad file.
    static constexpr int usageError = 2;
    static constexpr int renderError = 1;
    static constexpr int interrupted = 130;

    explicit Failure (const std::string& message, int exitCode = renderError)
        : std::runtime_error (message)
        , code (exitCode)
    {
    }

    int exitCode() const noexcept { return code; }

private:
    int code;
};

/** A command-line mistake: reported with a pointer to --help. */
inline Failure usageFailure (const std::string& message)
{
    return Failure (message + " (see corvane-render --help)", Failure::usageError);
}
} // namespace corvane::cli
