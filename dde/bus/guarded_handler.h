#pragma once
// sd-bus and sd-event call the library's handlers from their C frames, which an exception must
// not cross: sd-bus, unwound in the middle of sd_bus_process, keeps the message as its current
// one and refuses to process any other, so that the instance hears nothing more. What a handler
// throws (memory running out, or an instance's table of one kind full) ends in its guard, which
// returns kFailure: -ENOMEM for sd-bus, which answers a call org.freedesktop.DBus.Error.NoMemory
// and drops a reply or a signal; 0 for sd-event, which would turn a failed source off for good.

#include <cerrno>
#include <exception>

namespace dde {

template<auto Handler, int kFailure> struct GuardOf;

template<typename... Args, int (*Handler)(Args...), int kFailure>
struct GuardOf<Handler, kFailure> {
    static int run(Args... args) noexcept
    {
        try {
            return Handler(args...);
        } catch (const std::exception&) {
            return kFailure;
        }
    }
};

// Handler, as sd-bus or sd-event takes it, inside its guard.
template<auto Handler, int kFailure = -ENOMEM>
inline constexpr auto kGuarded = &GuardOf<Handler, kFailure>::run;

}  // namespace dde
