#include "installer/move_into_place.h"

#include <exception>
#include <memory>
#include <vector>

#include "installer/whole_file.h"

namespace installer {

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
            for (const auto& directory : opened) {
                directory->sync();
            }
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
