#pragma once
// Long work off the window thread. RunAside runs a piece of work on a worker thread and
// waits for it in a local event loop, so the window keeps painting, the tray menu opens
// and the desktop gets its answers while a database is backed up or restored; the steps
// of an operation still read top to bottom, with their questions between the pieces.
//
// The work must not touch a widget. It leaves what the window should show in a shared
// state of its own; `tick` runs on the calling thread about every 40 ms while the work
// runs (and once at its end) to show that state. An exception of the work is rethrown
// on the calling thread. Without an event loop to keep (no application object, or a
// call from a thread other than the application's) the work runs at once, inline.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

void RunAside(const std::function<void()>& work, const std::function<void()>& tick = {});

// The same, for work with a result.
template <class Work>
auto RunAsideFor(Work&& work, const std::function<void()>& tick = {}) -> std::invoke_result_t<Work&>
{
    using Result = std::invoke_result_t<Work&>;
    if constexpr (std::is_void_v<Result>) {
        RunAside([&] { work(); }, tick);
    } else {
        std::optional<Result> result;
        RunAside([&] { result.emplace(work()); }, tick);
        return std::move(*result);
    }
}

// Whether a RunAside of the application's thread is waiting: handlers that start work
// of their own (the schedule's timer, a close request) hold back meanwhile.
bool AsideBusy();
