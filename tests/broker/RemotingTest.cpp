// Remote creation: a remoting server in a second process on 127.0.0.1, named by the default domain's
// configuration file as the home of a client-activated and a well-known type.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>
#include "gorix/gxhost.h"

// Handed to posix_spawnp so that the server runs with this process's environment.
extern char** environ;

namespace {

// Binds to port 0, which makes the kernel choose an unused port, reads the choice back with
// getsockname and closes the socket so that the server can bind the same number.
int freePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

/// The server process: started with a pipe on stdin (closing it ends the server) and one on stdout.
struct Server {
    pid_t pid = -1;
    int input = -1;

    // Returns true only once the server's first output line starts with "ready", so the port is
    // not used before the server has reported in.
    bool start(int port) {
        int in[2], out[2];
        if (pipe(in) || pipe(out))
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // The child must not keep the write end of its own stdin: it would then never see end of
        // file when the parent closes its end, and that is the signal to stop.
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string exe = std::string(GORIX_BIN_DIR) + "/RemoteServer.exe";
        std::string portText = std::to_string(port);
        char* argv[] = {const_cast<char*>("mono"), exe.data(), portText.data(), nullptr};
        int rc = posix_spawnp(&pid, "mono", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent drops the child's ends. With out[1] still open here, fgets would wait forever
        // if the server died without printing anything.
        close(in[0]);
        close(out[1]);
        // Stored before the result is checked, so the destructor closes the pipe even when the
        // spawn failed.
        input = in[1];
        if (rc != 0)
            return false;
        FILE* reader = fdopen(out[0], "r");
        char line[64] = {};
        // Searching backwards from position 0 makes rfind a prefix test, so "ready" followed by a
        // newline matches. End of file without a line counts as not ready.
        bool ready = fgets(line, sizeof line, reader) && std::string(line).rfind("ready", 0) == 0;
        fclose(reader);
        return ready;
    }

    ~Server() {
        if (input >= 0)
            close(input);
        if (pid > 0) {
            int status = 0;
            // A result of 0 means the server is still running. Fifty polls of 100 ms give it about
            // five seconds to leave by itself.
            for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i)
                usleep(100000);
            // If the loop already reaped the server, this returns -1 and not 0, so no signal goes
            // to a process id that may since belong to another process. After the kill, the
            // blocking wait reaps the child.
            if (waitpid(pid, &status, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
    }
};

// Points at the local in main and is set before the tests run; the test needs it for the server's
// process id.
Server* g_server = nullptr;

TEST(Remoting, ConfiguredTypesAreCreatedOnTheServer) {
    const gxhost::Agent& agent = gxhost::Runtime::start().defaultAgent();
    gxhost::Runtime& runtime = gxhost::Runtime::start();
    // The process id in the text proves that the object answered from the server: an instance
    // created locally would report this process instead.
    const std::string server = "served by pid " + std::to_string(g_server->pid);
    std::vector<gxhost::Id> none;

    gxhost::Id activated = agent.createInstance("Remote", std::nullopt, "Fixtures.RemoteActivated", {}, none);
    gxhost::Object proxy = agent.getInstance(activated);
    EXPECT_TRUE(runtime.callStatic("mscorlib", "System.Runtime.Remoting.RemotingServices", "IsTransparentProxy", {proxy}).asBool());
    EXPECT_EQ(proxy.toString(), "RemoteActivated " + server);

    gxhost::Id wellKnown = agent.createInstance("Remote", std::nullopt, "Fixtures.RemoteWellKnown", {}, none);
    EXPECT_EQ(agent.getInstance(wellKnown).toString(), "RemoteWellKnown " + server);
    // The identifier's text contains the target's own text, so it too has to come from the server.
    EXPECT_NE(runtime.objectIdText(wellKnown).find(server), std::string::npos);
    agent.freeInstance(activated);
    agent.freeInstance(wellKnown);
}

}  // namespace

// The order matters: the server starts first, the configuration is written with its port, and the
// runtime is started with that file before any test asks for it. The server is a local, so each
// return after its declaration shuts it down, including the early ones.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Server server;
    int port = freePort();
    if (!server.start(port)) {
        fprintf(stderr, "remoting server did not start\n");
        return 1;
    }
    g_server = &server;
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/gorix-remoting-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    std::string config = std::string(dir) + "/client.config";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the runtime reads it.
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<configuration><system.runtime.remoting><application>\n"
                          << "<client url=\"tcp://127.0.0.1:" << port << "/RemoteServer\">"
                          << "<activated type=\"Fixtures.RemoteActivated, Remote\"/></client>\n"
                          << "<client><wellknown type=\"Fixtures.RemoteWellKnown, Remote\" url=\"tcp://127.0.0.1:" << port
                          << "/WellKnown.rem\"/></client>\n"
                          << "<channels><channel ref=\"tcp client\"/></channels>\n"
                          << "</application></system.runtime.remoting></configuration>\n";
    gxhost::Options options;
    options.bridgeDir = GORIX_BIN_DIR;
    options.configFile = config;
    gxhost::Runtime::start(options).defaultAgent();
    int rc = RUN_ALL_TESTS();
    // The file goes first because rmdir removes only an empty directory.
    unlink(config.c_str());
    rmdir(dir);
    return rc;
}
