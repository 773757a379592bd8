#include "installer/move_into_place.h"

#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "installer/whole_file.h"

namespace installer {
namespace {

// Syncs the directories side by side, each but the last on a thread of its own, so that the file
// system commits their entries together rather than one after the other. Every sync ends before
// this returns; the first failure in their order is raised.
void syncSideBySide(std::span<const std::unique_ptr<OpenDirectory>> directories) {
    std::vector<std::exception_ptr> failures(directories.size());
    const auto sync = [&](std::size_t index) {
        try {
            directories[index]->sync();
        } catch (...) {
            failures[index] = std::current_exception();
        }
    };
    {
        std::vector<std::jthread> others;
        for (std::size_t index = 0; index + 1 < directories.size(); ++index) {
            others.emplace_back(sync, index);
        }
        if (!directories.empty()) {
            sync(directories.size() - 1);
        }
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace

void moveAllIntoPlace(std::span<const FileMove> moves,
                      std::span<const std::filesystem::path> directories,
                      const GameDirectoryGuard& guard, MovesDone& done) {
    done = MovesDone{};
    guard.check();
    std::vector<std::unique_ptr<OpenDirectory>> opened;
    for (const auto& directory : directories) {
        opened.push_back(std::make_unique<OpenDirectory>(directory));
    }
    std::exception_ptr failure;
    try {
        for (const FileMove& move : moves) {
            guard.check();
            moveFileOver(move.source, move.target);
            ++done.moved;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (done.moved > 0) {
        try {
            syncSideBySide(opened);
            done.durable = true;
        } catch (...) {
            // A failed sync says nothing of what reached the disk, and neither would a retry.
            if (!failure) {
                failure = std::current_exception();
            }
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

}  // namespace installer
