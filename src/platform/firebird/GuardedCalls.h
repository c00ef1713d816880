#pragma once
// Blocking calls of the client library on a thread of their own, so that the caller can
// give up on a server that has stopped answering.
//
// A server that is frozen (a stopped process, a machine whose disk hangs) still has its
// kernel accept our packets: the client library then waits in its read for ever, and
// neither the library's own timeouts nor TCP keepalive end that wait. So every call of
// one attachment runs on the attachment's worker thread, and the caller waits for it
// until a deadline. Past the deadline the call is abandoned: the TCP connections the
// attachment opened are shut down, which ends the library's read with a network error;
// the worker then detaches what it still holds and ends by itself. Whatever happens to
// an abandoned call, the caller's objects are not touched: a job gets copies of what it
// needs and hands its result back through state it shares with the caller.

#include <ibase.h>
#include <sys/types.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace ib {

// A socket of this process, told apart from a later one under the same number.
struct TSocketId {
    int fd = -1;
    ino_t inode = 0;
    bool operator==(const TSocketId&) const = default;
};

// The TCP sockets (IPv4 and IPv6 streams) this process has open now.
std::vector<TSocketId> OpenTcpSockets();

// What the calls of one attachment share. handle is touched by the worker only; the
// sockets are guarded, as the caller reads them when it abandons a call.
class TServiceLink {
public:
    isc_svc_handle handle = 0;

    // Around a library call that opens connections (an attach): the TCP sockets that
    // appear meanwhile belong to the attachment. (Another thread of this process that
    // opens one at that very moment would have it counted too; it is only ever shut
    // down when a call of ours is abandoned.)
    void Opening();
    void Opened();
    // Shuts down, for reading and writing, the attachment's sockets that are still open;
    // a library call waiting in a read on one of them returns. Called by the caller.
    void CutOff();

private:
    std::mutex m_mutex;
    std::vector<TSocketId> m_before;
    std::vector<TSocketId> m_sockets;
    bool m_opening = false;
};

// Thrown by TGuardedCalls::Call when the deadline passed before the job ended.
struct TCallAbandoned {};

class TGuardedCalls {
public:
    using Clock = std::chrono::steady_clock;

    TGuardedCalls();
    // Ends the idle worker thread. (The thread of an abandoned call is on its own.)
    ~TGuardedCalls();
    TGuardedCalls(const TGuardedCalls&) = delete;
    TGuardedCalls& operator=(const TGuardedCalls&) = delete;

    // Runs job on the worker thread and returns its result, or rethrows what it threw.
    // Throws TCallAbandoned when the deadline passes first (std::nullopt: no deadline);
    // every later Call then throws TCallAbandoned at once.
    template <class R>
    R Call(std::function<R(TServiceLink&)> job, std::optional<Clock::time_point> deadline)
    {
        auto result = std::make_shared<std::optional<R>>();
        Run([result, job = std::move(job)](TServiceLink& link) { result->emplace(job(link)); }, deadline);
        return std::move(**result);
    }
    void Run(std::function<void(TServiceLink&)> job, std::optional<Clock::time_point> deadline);

    bool Abandoned() const { return m_abandoned; }

private:
    struct State;
    std::shared_ptr<State> m_state;
    bool m_abandoned = false;
};

// How many abandoned calls have not yet ended (their threads still wait on a server).
int AbandonedCallsRunning();

}  // namespace ib
