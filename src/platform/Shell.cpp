#include "platform/Shell.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Owns one file descriptor.
class TFd {
public:
    explicit TFd(int fd) : m_fd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;

    int Get() const { return m_fd; }
    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// In the started process, after the fork: only async-signal-safe calls.
[[noreturn]] void ReportAndExit(int reportFd, int error)
{
    [[maybe_unused]] const ssize_t written = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
}

[[noreturn]] void RunDetached(int reportFd, const char* path, char* const argv[])
{
    // A session of its own, and a second fork so that the program is not our child
    // and never becomes a zombie of ours.
    ::setsid();
    const pid_t grandchild = ::fork();
    if (grandchild < 0)
        ReportAndExit(reportFd, errno);
    if (grandchild > 0)
        ::_exit(0);

    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull > 0) {
        ::dup2(devNull, STDIN_FILENO);
        ::close(devNull);
    }
    // The signal mask and ignored signals would pass through the exec.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    for (int signal = 1; signal < 32; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &defaultAction, nullptr);
    }

    // On success the close-on-exec report pipe closes without a word.
    ::execv(path, argv);
    ReportAndExit(reportFd, errno);
}

int ResultOfExecError(int error, const QString& program)
{
    const QString folder = QFileInfo(program).absolutePath();
    switch (error) {
    case ENOENT:
        // The file or its script interpreter is missing; when the file's own folder is
        // missing, that is what the operator needs to hear.
        return QFileInfo(folder).isDir() ? kShellFileNotFound : kShellPathNotFound;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
        return kShellPathNotFound;
    case EACCES:
        // A folder on the way that may not be searched is no fault of the file.
        return ::access(QFile::encodeName(folder).constData(), X_OK) == 0 ? kShellBadFormat : kShellOutOfResources;
    case ENOEXEC:
    case EISDIR:
    case ELIBBAD:
    case ETXTBSY:
        return kShellBadFormat;
    default:
        return kShellOutOfResources;
    }
}

}  // namespace

int ShellExecuteDetached(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty() || program.contains(QChar(u'\0')))
        return kShellFileNotFound;

    // Everything the started process needs is made before the fork.
    std::vector<QByteArray> texts;
    texts.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    texts.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return kShellOutOfResources;
    TFd readEnd(fds[0]);
    TFd writeEnd(fds[1]);

    const pid_t child = ::fork();
    if (child < 0)
        return kShellOutOfResources;
    if (child == 0)
        RunDetached(writeEnd.Get(), argv.front(), argv.data());

    writeEnd.Close();
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    const bool childExited = waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;

    // The report: nothing when the exec succeeded, else the exec's errno.
    char report[sizeof(int)] = {};
    std::size_t have = 0;
    while (have < sizeof report) {
        const ssize_t got = ::read(readEnd.Get(), report + have, sizeof report - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    if (have == 0)
        return childExited ? kShellStarted : kShellOutOfResources;
    if (have < sizeof report)
        return kShellOutOfResources;
    int error = 0;
    std::memcpy(&error, report, sizeof error);
    return ResultOfExecError(error, program);
}
