/*
 * Runs the blocking calls of one service attachment on a worker thread that the caller can give up
 * on, and finds the TCP sockets that attachment opened so they can be shut down. OpenTcpSockets
 * lists the process's IPv4 and IPv6 stream sockets by descriptor and inode. TServiceLink::Opening
 * and Opened take that list before and after a connecting call and keep the sockets that appeared,
 * and CutOff shuts them down. TGuardedCalls hands one job at a time to its worker through the
 * shared State, under its mutex. Run waits for the job to finish; if a deadline passes first, it
 * marks the state abandoned, detaches the thread and calls CutOff.
 */
#include "platform/firebird/GuardedCalls.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>

namespace ib {

namespace {

// Counts workers whose call was abandoned and has not yet ended. Run increments it when it gives
// up; Work decrements it as that thread finishes.
std::atomic<int> g_abandonedRunning{0};

// True only for an IPv4 or IPv6 stream socket. A descriptor that is not a socket, or one closed
// meanwhile, makes getsockopt fail, and the result is false.
bool IsTcpSocket(int fd)
{
    int domain = 0;
    int type = 0;
    socklen_t size = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0)
        return false;
    size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0)
        return false;
    return (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
}

}  // namespace

std::vector<TSocketId> OpenTcpSockets()
{
    std::vector<TSocketId> sockets;
    // Each entry of /proc/self/fd is named by a descriptor number. Names that do not parse as
    // integers fail the ok check below and are skipped.
    const QStringList names = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        // Through the link's path, not the descriptor: another thread may close and
        // reuse a descriptor meanwhile, and only sockets are looked at more closely.
        struct stat info = {};
        if (!ok || ::stat(QFile::encodeName(QStringLiteral("/proc/self/fd/") + name).constData(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
            !IsTcpSocket(fd))
            continue;
        // The inode is kept with the number so that CutOff can tell this socket from a later one
        // that reuses the same descriptor.
        sockets.push_back({fd, info.st_ino});
    }
    return sockets;
}

// ---------------------------------------------------------------- TServiceLink

void TServiceLink::Opening()
{
    // The list is taken before locking, so the mutex is not held while /proc is read; CutOff locks
    // the same mutex from the caller's thread.
    std::vector<TSocketId> before = OpenTcpSockets();
    const std::lock_guard lock(m_mutex);
    m_before = std::move(before);
    // While m_opening is set, Opened has not yet collected the new sockets, so CutOff counts every
    // socket missing from m_before as the attachment's.
    m_opening = true;
}

void TServiceLink::Opened()
{
    const std::vector<TSocketId> now = OpenTcpSockets();
    const std::lock_guard lock(m_mutex);
    for (const TSocketId& socket : now) {
        // A socket is added only if it is new since Opening and not already recorded, so a second
        // attach on the same link does not list a socket twice.
        if (std::find(m_before.cbegin(), m_before.cend(), socket) == m_before.cend() &&
            std::find(m_sockets.cbegin(), m_sockets.cend(), socket) == m_sockets.cend())
            m_sockets.push_back(socket);
    }
    m_opening = false;
}

void TServiceLink::CutOff()
{
    std::vector<TSocketId> sockets;
    {
        const std::lock_guard lock(m_mutex);
        sockets = m_sockets;
        // An attach is still in progress and its sockets are not in m_sockets yet, so any socket
        // absent from the pre-attach list is taken as the attachment's.
        if (m_opening) {
            for (const TSocketId& socket : OpenTcpSockets()) {
                if (std::find(m_before.cbegin(), m_before.cend(), socket) == m_before.cend())
                    sockets.push_back(socket);
            }
        }
    }
    for (const TSocketId& socket : sockets) {
        // Only the very socket that was ours: a number closed and reused since then
        // belongs to someone else.
        struct stat info = {};
        // fstat confirms the descriptor is still a socket with the recorded inode. shutdown,
        // unlike close, keeps the descriptor number allocated, while the library's blocked read on
        // it returns with an error.
        if (::fstat(socket.fd, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == socket.inode)
            ::shutdown(socket.fd, SHUT_RDWR);
    }
}

// ---------------------------------------------------------------- TGuardedCalls

struct TGuardedCalls::State {
    std::mutex mutex;
    std::condition_variable wake;   // the worker waits for a job
    std::condition_variable done;   // the caller waits for its end
    std::function<void()> job;
    // pending means a job waits to be taken, and finished means the last job has returned. quit
    // asks the idle worker to end, and abandoned means nobody will wait on done again.
    bool pending = false;
    bool finished = false;
    bool quit = false;
    bool abandoned = false;
    std::thread thread;
    TServiceLink link;              // used by the jobs, on the worker thread

    // The worker loop holds its own shared_ptr, so State lives as long as the thread, even after
    // the TGuardedCalls is gone. The job is taken under the lock but run without it, so Run can
    // time out and cut the sockets while the job blocks.
    static void Work(const std::shared_ptr<State>& self)
    {
        State& state = *self;
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(state.mutex);
                state.wake.wait(lock, [&state] { return state.pending || state.quit; });
                // If quit is set and no job is pending, the thread ends; a job posted before quit
                // still runs first.
                if (!state.pending)
                    return;
                job = std::move(state.job);
                state.pending = false;
            }
            job();
            {
                const std::lock_guard lock(state.mutex);
                state.finished = true;
                state.done.notify_all();
                // An abandoned call is the last one this worker runs: it releases the service
                // handle and ends instead of waiting for another job.
                if (!state.abandoned)
                    continue;
            }
            // Nobody waits for this attachment any more: let it go on the server too.
            if (state.link.handle != 0) {
                ISC_STATUS_ARRAY status{};
                isc_service_detach(status, &state.link.handle);
                state.link.handle = 0;
            }
            --g_abandonedRunning;
            return;
        }
    }
};

// The thread receives its own copy of m_state, which keeps State alive independently of this
// object.
TGuardedCalls::TGuardedCalls() : m_state(std::make_shared<State>())
{
    m_state->thread = std::thread(&State::Work, m_state);
}

TGuardedCalls::~TGuardedCalls()
{
    // After an abandon the thread is detached and ends on its own; it may still be stuck on the
    // server, so it is not joined.
    if (m_abandoned)
        return;
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->quit = true;
        m_state->wake.notify_all();
    }
    m_state->thread.join();
}

void TGuardedCalls::Run(std::function<void(TServiceLink&)> job, std::optional<Clock::time_point> deadline)
{
    if (m_abandoned)
        throw TCallAbandoned{};
    auto error = std::make_shared<std::exception_ptr>();
    // A raw pointer rather than a shared_ptr: the lambda is stored inside State, and while the job
    // runs the worker's shared_ptr keeps State alive.
    State* const state = m_state.get();
    std::unique_lock lock(state->mutex);
    // Whatever job throws is caught into error, which is shared with the lambda so that it stays
    // valid even if Run has already returned by abandoning the call.
    state->job = [error, state, job = std::move(job)] {
        try {
            job(state->link);
        } catch (...) {
            *error = std::current_exception();
        }
    };
    state->pending = true;
    state->finished = false;
    state->wake.notify_all();
    const auto ended = [state] { return state->finished; };
    if (deadline) {
        // wait_until returns false only if finished is still false at the deadline; the job then
        // goes on running on the detached thread.
        if (!state->done.wait_until(lock, *deadline, ended)) {
            state->abandoned = true;
            ++g_abandonedRunning;
            m_abandoned = true;
            state->thread.detach();
            // The mutex is released before CutOff. CutOff takes the link's own mutex and reads
            // /proc, and the worker needs state->mutex to record that it finished.
            lock.unlock();
            state->link.CutOff();
            throw TCallAbandoned{};
        }
    } else {
        state->done.wait(lock, ended);
    }
    lock.unlock();
    if (*error)
        std::rethrow_exception(*error);
}

int AbandonedCallsRunning()
{
    return g_abandonedRunning.load();
}

}  // namespace ib
