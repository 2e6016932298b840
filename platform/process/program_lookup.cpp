/*
 * Splits a command line into words and finds the file that its first word names. FindProgram sends
 * a name with a slash to FindByPath and tries any other in each search folder in turn; both judge
 * a file by Examine. Errors are returned as codes.
 */
#include "program_lookup.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "win_exec.h"

namespace fs = std::filesystem;

namespace {

enum class Candidate { Missing, NotExecutable, Executable };

// Follows symbolic links. A directory or other non-regular file counts as NotExecutable, not as
// Missing, and a file system error does not throw.
Candidate Examine(const fs::path& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return fs::exists(path, error) ? Candidate::NotExecutable : Candidate::Missing;
    return ::access(path.c_str(), X_OK) == 0 ? Candidate::Executable : Candidate::NotExecutable;
}

std::vector<fs::path> SearchFolders()
{
    std::vector<fs::path> folders;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error)
        folders.push_back(self.parent_path());
    const char* path = std::getenv("PATH");
    // An unset PATH counts as an empty one, which leaves just the program's own folder.
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty())  // not the current folder: see FindProgram
            folders.emplace_back(folder);
        // With "/a::/b" the rounds see "/a", an empty element and "/b"; after the last, no colon
        // is left and the rest becomes empty.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return folders;
}

ProgramLookup FindByPath(const fs::path& path)
{
    switch (Examine(path)) {
    case Candidate::Executable:
        return {path.string(), 0};
    case Candidate::NotExecutable:
        return {{}, ERROR_BAD_FORMAT};
    case Candidate::Missing:
        break;
    }
    std::error_code error;
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // For "/usr/nosuch" the folder is there, so the file is what is missing; for "/nosuch/tool" it
    // is the path.
    return {{}, fs::is_directory(folder, error) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND};
}

}  // namespace

std::vector<std::string> SplitOnBlanks(std::string_view commandLine)
{
    std::vector<std::string> words;
    constexpr std::string_view kBlanks = " \t";
    std::size_t start = commandLine.find_first_not_of(kBlanks);
    while (start != std::string_view::npos) {
        // At the last word `end` is npos: substr then takes all that is left, and the next search
        // gives npos, which ends the loop. A run of blanks makes no empty word, and quotes have no
        // special meaning, so "a  'b c'" gives a, 'b and c'.
        const std::size_t end = commandLine.find_first_of(kBlanks, start);
        words.emplace_back(commandLine.substr(start, end - start));
        start = commandLine.find_first_not_of(kBlanks, end);
    }
    return words;
}

ProgramLookup FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return FindByPath(name);
    // As the shell does, a file that is there but cannot run is reported only
    // when no later folder has a program of that name.
    bool sawNotExecutable = false;
    for (const fs::path& folder : SearchFolders()) {
        const fs::path candidate = folder / name;
        switch (Examine(candidate)) {
        case Candidate::Executable:
            return {candidate.string(), 0};
        case Candidate::NotExecutable:
            sawNotExecutable = true;
            break;
        case Candidate::Missing:
            break;
        }
    }
    return {{}, sawNotExecutable ? ERROR_BAD_FORMAT : ERROR_FILE_NOT_FOUND};
}
