// A stand-in for the encoder in tests. The real encoder (asapi.dll, its path built in) does the
// work, so every run writes a real, checkable file; this program adds what a test needs of a
// faulty or slow encoder: it logs its runs, prints status chunks "Pos: <seconds>s" after the work
// and fails, hangs or spoils the output on request. The real encoder's own status lines are not
// passed on (the chunks stand for them); its errors are, with its exit code. Steered by the
// environment:
//   FAKE_ENCODER_LOG     file to which each run appends its arguments (one run per line,
//                        arguments separated by \x1f) before it does anything else: its being
//                        there tells a test that the encoder runs
//   FAKE_ENCODER_CHUNKS  number of status chunks (default 30)
//   FAKE_ENCODER_STEP    seconds between two reported positions (default 0.5)
//   FAKE_ENCODER_DELAY_MS  pause after each chunk (default 2)
//   FAKE_ENCODER_VIDEO   a real video copied to the -o file instead of encoding (for callers that
//                        need one given file)
//   FAKE_ENCODER_COPY_INPUT  when set, a run with one input copies that input to the -o file (a
//                        conversion that keeps everything)
//   FAKE_ENCODER_JOINED  a real video copied to the -o file of a run with several inputs (a join)
//   FAKE_ENCODER_RULES   "<end of the -o path>=<action>,..." (an empty end matches every run) with
//                        the actions exit3 (exit code 3 after writing), crash (a signal after
//                        printing), nooutput (exit 0 without writing), fail (the encoder's error
//                        for an input it cannot read, exit code 1, nothing written), hang (write,
//                        print "HANGING", wait to be killed) and copy:<file> (write a copy of
//                        <file>) and appear:<file> (someone else's file turns up as <file> during
//                        the run) and cutonce (the first time of a test, marked beside
//                        FAKE_ENCODER_LOG, keep only the first third of what was written: a broken
//                        copy that still has its header), diskfull (the encoder's message for a
//                        full disk, exit code 1) and killed (SIGKILL, as from outside)
//   FAKE_ENCODER_PACKETLOG  a packet log copied to the -packetlog file of a join (what the real
//                        encoder would have logged for FAKE_ENCODER_JOINED)
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string env(const char* name, const std::string& fallback = {}) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : fallback;
}

void say(const std::string& text) {
    // One write per chunk, so every status text arrives in a read of its own.
    ssize_t ignored = write(STDOUT_FILENO, text.data(), text.size());
    (void)ignored;
}

std::string actionFor(const std::string& output) {
    std::string rules = env("FAKE_ENCODER_RULES");
    size_t start = 0;
    while (start <= rules.size()) {
        size_t end = rules.find(',', start);
        if (end == std::string::npos) end = rules.size();
        const std::string rule = rules.substr(start, end - start);
        const size_t eq = rule.find('=');
        if (eq != std::string::npos) {
            const std::string suffix = rule.substr(0, eq);
            if (output.size() >= suffix.size() &&
                output.compare(output.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return rule.substr(eq + 1);
            }
        }
        start = end + 1;
    }
    return {};
}

volatile sig_atomic_t encoderPid = 0;

// A stop for this program is a stop for the real encoder it runs, which then removes its
// unfinished file as it would have without a stand-in; without one it ends this program as before.
void forwardStop(int sig) {
    if (encoderPid > 0) {
        kill(encoderPid, sig);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Runs the real encoder with the same arguments, its status lines discarded; its exit code, or
// 128 + the signal that ended it.
int runRealEncoder(char** argv) {
    constexpr int kStops[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction sa {};
    sa.sa_handler = forwardStop;
    sigemptyset(&sa.sa_mask);
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (const int s : kStops) {
        sigaction(s, &sa, nullptr);
        sigaddset(&stops, s);
    }
    // Held back until the encoder's id is known, so that no stop falls between the two.
    sigprocmask(SIG_BLOCK, &stops, &before);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        for (const int s : kStops) signal(s, SIG_DFL);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        // Gone with this program, whatever ends it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, STDOUT_FILENO);
        argv[0] = const_cast<char*>(REAL_ENCODER_PATH);
        execv(REAL_ENCODER_PATH, argv);
        _exit(127);
    }
    encoderPid = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return 1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    encoderPid = 0;
    for (const int s : kStops) signal(s, SIG_DFL);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string output;
    std::string packetLog;
    std::vector<std::string> inputs;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-packetlog" && i + 1 < args.size()) {
            packetLog = args[++i];
        } else if (args[i] == "-noclobber" || args[i] == "-nochapters" || args[i] == "-nosync") {
            continue;  // takes no value
        } else if (args[i] == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (!args[i].empty() && args[i][0] == '-') {
            ++i;  // every other option takes a value
        } else {
            inputs.push_back(args[i]);
        }
    }

    if (const std::string log = env("FAKE_ENCODER_LOG"); !log.empty()) {
        std::ofstream out(log, std::ios::app);
        for (size_t i = 0; i < args.size(); ++i) out << (i ? "\x1f" : "") << args[i];
        out << '\n';
    }

    const std::string action = actionFor(output);
    const int chunks = std::atoi(env("FAKE_ENCODER_CHUNKS", "30").c_str());
    const double step = std::atof(env("FAKE_ENCODER_STEP", "0.5").c_str());
    const int delayMs = std::atoi(env("FAKE_ENCODER_DELAY_MS", "2").c_str());

    std::string copied = env("FAKE_ENCODER_VIDEO");
    if (!env("FAKE_ENCODER_COPY_INPUT").empty() && inputs.size() == 1) copied = inputs.front();
    if (const std::string joined = env("FAKE_ENCODER_JOINED"); inputs.size() > 1 && !joined.empty())
        copied = joined;
    if (action.rfind("copy:", 0) == 0) copied = action.substr(5);

    if (action == "fail") {
        std::fputs("Error: cannot decode this input\n", stderr);
        return 1;
    }
    if (action != "nooutput" && !output.empty()) {
        if (!copied.empty()) {
            std::ofstream out(output, std::ios::binary | std::ios::trunc);
            std::ifstream in(copied, std::ios::binary);
            out << in.rdbuf();
        } else if (const int code = runRealEncoder(argv); code != 0) {
            return code;
        }
    }

    if (const std::string given = env("FAKE_ENCODER_PACKETLOG");
        !packetLog.empty() && !given.empty()) {
        std::ifstream in(given, std::ios::binary);
        std::ofstream(packetLog, std::ios::binary | std::ios::trunc) << in.rdbuf();
    }

    if (action == "cutonce") {
        // The join's output name changes from run to run; the log does not.
        const std::string log = env("FAKE_ENCODER_LOG");
        const std::string marker = (log.empty() ? output : log) + ".cut";
        if (!std::filesystem::exists(marker)) {
            std::ofstream(marker) << "cut\n";
            std::error_code ec;
            std::filesystem::resize_file(output, std::filesystem::file_size(output, ec) / 3, ec);
        }
    }

    say("Fake encoder starting\n");
    for (int i = 1; i <= chunks; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "Pos:%6.1fs %6df (%2d%%)\r", i * step, i * 3, i);
        say(line);
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }

    if (action == "crash") {
        say("\nfake encoder: giving up with a signal\n");
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        raise(SIGSEGV);
    }
    if (action == "diskfull") {
        say("\nError: cannot write to the output: No space left on device\n");
        return 1;
    }
    if (action == "killed") raise(SIGKILL);
    if (action == "hang") {
        say("\nHANGING\n");
        for (;;) pause();
    }
    if (action == "exit3") {
        say("\nfake encoder: cannot encode this\n");
        return 3;
    }
    if (action.rfind("appear:", 0) == 0) {
        std::ofstream(action.substr(7), std::ios::binary) << "appeared meanwhile\n";
    }
    say("\nExiting... (End of file)\n");
    return 0;
}
