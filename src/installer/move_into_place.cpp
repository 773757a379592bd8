#include "installer/move_into_place.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "installer/whole_file.h"

namespace installer {
namespace {

// Syncs the directories side by side, each on a thread of its own, while `beside` runs on this
// one, so that the file system commits their entries together rather than one after the other.
// Every sync ends before this returns; the first failure in their order is raised.
void syncSideBySide(std::span<const std::unique_ptr<OpenDirectory>> directories,
                    const std::function<void()>& beside) {
    std::vector<std::exception_ptr> failures(directories.size());
    {
        std::vector<std::jthread> syncs;
        for (std::size_t index = 0; index < directories.size(); ++index) {
            syncs.emplace_back([&, index] {
                try {
                    directories[index]->sync();
                } catch (...) {
                    failures[index] = std::current_exception();
                }
            });
        }
        beside();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

// The moves that one rename of their source directory over their target directory makes.
struct DirectoryMove {
    std::size_t first = 0;  // index of the first move it makes; it makes the rest too
    std::filesystem::path source;
    std::filesystem::path target;
    // The source, opened before the move, so that the sync reaches the moved directory's entries.
    std::unique_ptr<OpenDirectory> moved;
};

bool isPlainDirectory(const std::filesystem::path& path, struct stat& info) {
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The names in the directory, or nullopt when it cannot be read.
std::optional<std::set<std::string>> namesIn(const std::filesystem::path& directory) {
    std::set<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(directory, error), end; !error && entry != end;
         entry.increment(error)) {
        names.insert(entry->path().filename().string());
    }
    return error ? std::nullopt : std::optional(std::move(names));
}

// After a directory move: the moved directory takes the place of the target's descriptor among
// those to sync (or joins them).
void replaceOpened(std::vector<std::unique_ptr<OpenDirectory>>& opened,
                   std::span<const std::filesystem::path> directories,
                   const std::filesystem::path& target, std::unique_ptr<OpenDirectory> moved) {
    for (std::size_t index = 0; index < directories.size(); ++index) {
        if (directories[index].lexically_normal() == target.lexically_normal()) {
            opened[index] = std::move(moved);
            return;
        }
    }
    opened.push_back(std::move(moved));
}

// The directory move that makes the last moves, when there is one: each of them from one source
// directory to the same name in one target directory, which is empty (a fresh install's Assets),
// on the same file system, and which no earlier move reaches, while the source holds these files
// and nothing else.
std::optional<DirectoryMove> wholeDirectoryMove(std::span<const FileMove> moves) {
    if (moves.empty()) {
        return std::nullopt;
    }
    DirectoryMove whole{moves.size(), moves.back().source.parent_path(),
                        moves.back().target.parent_path(), nullptr};
    std::set<std::string> moved;
    while (whole.first > 0) {
        const FileMove& move = moves[whole.first - 1];
        if (move.source.parent_path() != whole.source) {
            break;
        }
        if (move.target.parent_path() != whole.target ||
            move.source.filename() != move.target.filename()) {
            return std::nullopt;
        }
        moved.insert(move.source.filename().string());
        --whole.first;
    }
    for (std::size_t index = 0; index < whole.first; ++index) {
        if (moves[index].target.parent_path() == whole.target) {
            return std::nullopt;
        }
    }
    struct stat source {};
    struct stat target {};
    if (!isPlainDirectory(whole.source, source) || !isPlainDirectory(whole.target, target) ||
        source.st_dev != target.st_dev || namesIn(whole.target) != std::set<std::string>() ||
        namesIn(whole.source) != moved) {
        return std::nullopt;
    }
    try {
        whole.moved = std::make_unique<OpenDirectory>(whole.source);
    } catch (const std::system_error&) {
        return std::nullopt;  // the moves are made one by one instead
    }
    return whole;
}

}  // namespace

void moveAllIntoPlace(std::span<const FileMove> moves,
                      std::span<const std::filesystem::path> directories,
                      const GameDirectoryGuard& guard, MovesDone& done,
                      const std::function<void(std::size_t moved)>& beside) {
    done = MovesDone{};
    guard.check();
    std::vector<std::unique_ptr<OpenDirectory>> opened;
    for (const auto& directory : directories) {
        opened.push_back(std::make_unique<OpenDirectory>(directory));
    }
    // A fresh install renames the directory of its extracted bundles over the empty Assets: one
    // rename in place of one per bundle. The moved directory is then the one whose entries the
    // sync must reach.
    std::optional<DirectoryMove> whole = wholeDirectoryMove(moves);
    std::exception_ptr failure;
    try {
        for (const FileMove& move : moves) {
            guard.check();
            if (whole && done.moved == whole->first &&
                ::rename(whole->source.c_str(), whole->target.c_str()) == 0) {
                done.moved = moves.size();
                replaceOpened(opened, directories, whole->target, std::move(whole->moved));
                break;
            }
            // A directory rename that failed changed nothing: the files move one by one.
            moveFileOver(move.source, move.target);
            ++done.moved;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (done.moved > 0) {
        std::exception_ptr besideFailure;
        const auto besideWork = [&] {
            try {
                if (beside) {
                    beside(done.moved);
                }
            } catch (...) {
                besideFailure = std::current_exception();
            }
        };
        try {
            syncSideBySide(opened, besideWork);
            done.durable = true;
        } catch (...) {
            // A failed sync says nothing of what reached the disk, and neither would a retry.
            if (!failure) {
                failure = std::current_exception();
            }
        }
        if (!failure) {
            failure = besideFailure;
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace installer
