/*
 * Runs a program with fork and execv: the child puts its standard streams on files and changes
 * folder before it becomes the program, while the parent waits and turns the status into an exit
 * code.
 */
#include "run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

int RunProgram(const ProgramRun& run) {
    // execv takes pointers to writable characters, so they point into a copy that outlives the
    // call.
    std::vector<std::string> argv = run.argv;
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = run.stdoutUnwritable
                            ? open(run.stdoutPath.c_str(), O_RDONLY | O_CREAT, 0600)
                            : open(run.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(run.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The stream files are opened before chdir, so relative paths for them count from the
        // caller's folder.
        if (in < 0 || out < 0 || err < 0 || chdir(run.cwd.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execv(cargv[0], cargv.data());
        // Reached only if execv fails; _exit ends the child without flushing buffers copied from
        // the parent.
        _exit(127);
    }
    int status = 0;
    // A child ended by a signal has no exit code and gives -1, but a failed start gives 127.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

}  // namespace clitest
