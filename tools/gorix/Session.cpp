// Session: the lines read, split into words, kept-value forms told apart from commands, each one run.
#include "Session.h"
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include "Commands.h"
#include "Kept.h"
#include "MemberCall.h"

namespace gorix::cli {

namespace {

/// One line carried out with the session's kept values; its exit status.
int runLine(Kept& kept, std::vector<std::string> words) {
    if (words.size() == 1 && Kept::isName(words[0])) {
        // "$x" alone shows the value as call shows a result.
        const KeptValue& value = kept.get(words[0]);
        if (!value.id) {
            std::cout << "null\n";
            return 0;
        }
        MemberCall shower(gxhost::Runtime::start(), value, &kept);
        if (auto shown = shower.show(value.id))
            std::cout << shown->text << "\n";
        return 0;
    }
    if (words.size() == 2 && words[0] == "free") {
        kept.free(words[1]);
        return 0;
    }
    std::string keepAs;
    if (words.size() >= 2 && Kept::isName(words[0]) && words[1] == "=") {
        keepAs = words[0];
        words.erase(words.begin(), words.begin() + 2);
        if (words.empty())
            throw std::invalid_argument(keepAs + " = needs a command (new or call)");
    }
    Commands command(&kept);
    if (auto status = command.parse(words))
        return *status;
    return command.run(keepAs);
}

}  // namespace

std::vector<std::string> Session::words(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < line.size())
                word += line[++i];
            else
                word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord)
                out.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote)
        throw std::invalid_argument(std::string("a quote ") + quote + " is not closed");
    if (inWord)
        out.push_back(std::move(word));
    return out;
}

int Session::run(std::istream& in, const std::string& name, std::ostream& out, std::ostream& notes) {
    const bool prompt = &in == &std::cin && isatty(STDIN_FILENO);
    Kept kept(gxhost::Runtime::start().defaultAgent());
    int worst = 0, number = 0;
    std::string line;
    while (true) {
        if (prompt)
            out << "gorix> " << std::flush;
        if (!std::getline(in, line))
            break;
        ++number;
        int status = 0;
        try {
            std::vector<std::string> words = Session::words(line);
            if (words.empty() || words[0][0] == '#')
                continue;
            if (words.size() == 1 && (words[0] == "exit" || words[0] == "quit"))
                break;
            status = runLine(kept, std::move(words));
        } catch (const gxhost::Error& e) {
            out.flush();
            notes << e.what() << "\n";
            status = kFailed;
        } catch (const std::invalid_argument& e) {
            out.flush();
            notes << "gorix: " << e.what() << "\n";
            status = kUsage;
        } catch (const std::exception& e) {
            out.flush();
            notes << "gorix: " << e.what() << "\n";
            status = kFailed;
        }
        if (status != 0 && !name.empty())
            notes << name << ":" << number << ": failed (status " << status << "): " << line << "\n";
        out.flush();
        worst = std::max(worst, status);
    }
    if (prompt)
        out << "\n";
    return worst;
}

int Session::runFile(const std::string& path, std::ostream& out, std::ostream& notes) {
    std::ifstream in(path);
    if (!in) {
        notes << "gorix: cannot read " << path << "\n";
        return kUsage;
    }
    return run(in, path, out, notes);
}

}  // namespace gorix::cli
