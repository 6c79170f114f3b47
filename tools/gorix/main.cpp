// gorix: the command-line host. Creates objects and calls members with typed host values through the
// bridge, browses the assembly cache, an assembly's classes and a class's members, watches events, and
// runs sessions that keep values between commands.
//
// Exit status: 0 done; 1 the bridge failed, or the type or member is not there; 2 the command line is
// wrong (an unknown subcommand or option, a missing or extra argument, a value that does not parse).
#include "Commands.h"

int main(int argc, char** argv) {
    gorix::cli::Commands command;
    if (auto status = command.parse(std::vector<std::string>(argv + 1, argv + argc)))
        return *status;
    return command.run();
}
