#include "detached_spawn.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SpawnFileActions {
public:
    SpawnFileActions() { m_ok = posix_spawn_file_actions_init(&m_actions) == 0; }
    ~SpawnFileActions()
    {
        if (m_ok)
            posix_spawn_file_actions_destroy(&m_actions);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    // Standard input, output and error on /dev/null, every other descriptor closed:
    // the program holds neither our terminal nor any file or socket of ours.
    bool isolate()
    {
        m_ok = m_ok
               && posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) == 0
               && posix_spawn_file_actions_addopen(&m_actions, 1, "/dev/null", O_WRONLY, 0) == 0
               && posix_spawn_file_actions_adddup2(&m_actions, 1, 2) == 0
               && posix_spawn_file_actions_addclosefrom_np(&m_actions, 3) == 0;
        return m_ok;
    }
    const posix_spawn_file_actions_t* get() const { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
    bool m_ok = false;
};

class SpawnAttributes {
public:
    SpawnAttributes() { m_ok = posix_spawnattr_init(&m_attributes) == 0; }
    ~SpawnAttributes()
    {
        if (m_ok)
            posix_spawnattr_destroy(&m_attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // A session of its own (no controlling terminal, out of our process group),
    // and the signal mask and dispositions of a freshly started program, not ours.
    bool detach()
    {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        m_ok =
            m_ok
            && posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK
                                                           | POSIX_SPAWN_SETSIGDEF)
                   == 0
            && posix_spawnattr_setsigmask(&m_attributes, &none) == 0
            && posix_spawnattr_setsigdefault(&m_attributes, &all) == 0;
        return m_ok;
    }
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
    bool m_ok = false;
};

std::vector<char*> PointersOf(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (const std::string& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

UINT ErrorOfSpawn(int error)
{
    switch (error) {
    case ENOENT:
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case ENOEXEC:
    case ELIBBAD:
    case ETXTBSY:
        return ERROR_BAD_FORMAT;
    default:
        return ERROR_OUT_OF_RESOURCES;
    }
}

void Reap(pid_t pid)
{
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
}

// The pipe's only write end closes when this returns, once the program is
// reaped: that is what tells the reader that the program has ended.
void ReapThenTell(pid_t pid, [[maybe_unused]] UniqueFd writeEnd)
{
    Reap(pid);
}

}  // namespace

SpawnedProgram SpawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment)
{
    SpawnFileActions actions;
    SpawnAttributes attributes;
    // Made before the program starts, so that nothing can fail once it runs. The
    // program never holds the write end (close-on-exec, and all its descriptors
    // above 2 closed): nor does anything it starts, which may outlive it.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {UniqueFd(), ERROR_OUT_OF_RESOURCES};
    UniqueFd readEnd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    if (!actions.isolate() || !attributes.detach())
        return {UniqueFd(), ERROR_OUT_OF_RESOURCES};
    const std::vector<char*> argv = PointersOf(arguments);
    const std::vector<char*> envp = PointersOf(environment);
    pid_t pid = 0;
    const int error =
        posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), envp.data());
    if (error != 0)
        return {UniqueFd(), ErrorOfSpawn(error)};
    // The program stays our child until it ends. A thread of its own waits for it,
    // so that it never lingers as a zombie, without touching SIGCHLD, which would
    // disturb everyone else in this process who waits for children (QProcess).
    try {
        std::thread(ReapThenTell, pid, std::move(writeEnd)).detach();
    } catch (const std::system_error&) {
        ::kill(pid, SIGKILL);
        Reap(pid);
        return {UniqueFd(), ERROR_OUT_OF_RESOURCES};
    }
    return {std::move(readEnd)};
}
