// Stand-in for outside programs in tests.
//
// Every call appends one line to the file named by ZQ_STANDIN_LOG (when set): the name it was
// called by, the working folder and each argument, separated by tabs, with "%", tab, CR and LF
// percent-encoded. Then, by the name it was called by:
//   systemctl   keeps unit states in the file ZQ_STANDIN_STATE ("unit state" lines): "show"
//               prints LoadState and ActiveState, "start"/"stop" set the state ("activating:N"
//               turns active after N more "show" calls); an unknown unit fails with 5; other
//               verbs exit with ZQ_STANDIN_EXIT.
//   any other   "sleep MS" sleeps, "exit N" exits with N, "kill" ends itself with SIGKILL;
//               otherwise exits with ZQ_STANDIN_EXIT (default 0).

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zq::standin {

std::string encode(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[(static_cast<unsigned char>(c) >> 4) & 0xF];
            out += hex[static_cast<unsigned char>(c) & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string baseName(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void record(const std::string &name, const std::vector<std::string> &args)
{
    const char *log = std::getenv("ZQ_STANDIN_LOG");
    if (!log || !*log)
        return;
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd))
        cwd[0] = 0;
    std::string line = encode(name) + '\t' + encode(cwd);
    for (const std::string &arg : args)
        line += '\t' + encode(arg);
    std::ofstream(log, std::ios::app) << line << '\n';
}

using States = std::map<std::string, std::string>;

States readStates(const char *file)
{
    States states;
    std::ifstream in(file);
    std::string unit, state;
    while (in >> unit >> state)
        states[unit] = state;
    return states;
}

void writeStates(const char *file, const States &states)
{
    std::ofstream out(file, std::ios::trunc);
    for (const auto &[unit, state] : states)
        out << unit << ' ' << state << '\n';
}

int exitCodeFromEnvironment()
{
    const char *code = std::getenv("ZQ_STANDIN_EXIT");
    return code ? std::atoi(code) : 0;
}

int systemctl(const std::vector<std::string> &args)
{
    const char *file = std::getenv("ZQ_STANDIN_STATE");
    if (args.empty() || !file)
        return exitCodeFromEnvironment();
    const std::string &verb = args.front();
    const std::string &unit = args.back();
    States states = readStates(file);
    const auto it = states.find(unit);
    if (verb == "show") {
        if (it == states.end()) {
            std::cout << "LoadState=not-found\nActiveState=inactive\n";
            return 0;
        }
        std::string state = it->second;
        if (state.rfind("activating:", 0) == 0) {
            const int left = std::atoi(state.c_str() + 11) - 1;
            it->second = left <= 0 ? "active" : "activating:" + std::to_string(left);
            writeStates(file, states);
            state = "activating";
        }
        std::cout << "LoadState=loaded\nActiveState=" << state << '\n';
        return 0;
    }
    if (verb == "start" || verb == "stop") {
        if (it == states.end())
            return 5;
        const char *after = std::getenv(verb == "start" ? "ZQ_STANDIN_AFTER_START" : "ZQ_STANDIN_AFTER_STOP");
        it->second = after && *after ? after : (verb == "start" ? "active" : "inactive");
        writeStates(file, states);
        return 0;
    }
    return exitCodeFromEnvironment();
}

int run(int argc, char **argv)
{
    const std::string name = baseName(argv[0]);
    const std::vector<std::string> args(argv + 1, argv + argc);
    record(name, args);
    if (name == "systemctl")
        return systemctl(args);
    if (args.size() >= 2 && args[0] == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(args[1].c_str())));
        return 0;
    }
    if (args.size() >= 2 && args[0] == "exit")
        return std::atoi(args[1].c_str());
    if (!args.empty() && args[0] == "kill") {
        ::kill(::getpid(), SIGKILL);
        return 0;
    }
    return exitCodeFromEnvironment();
}

} // namespace zq::standin

int main(int argc, char **argv)
{
    return zq::standin::run(argc, argv);
}
