// The moves of an install run's results into place, made on the file worker in one task: one
// rename per file, then one sync per directory whose entries changed.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>

#include "installer/game_directory_lock.h"

namespace installer {

// An extracted file and the place it replaces.
struct FileMove {
    std::filesystem::path source;
    std::filesystem::path target;
};

// What the moves left on disk: how many of them were made (the first ones, in order), and
// whether those are durable, their directories synced.
struct MovesDone {
    std::size_t moved = 0;
    bool durable = false;
};

// Moves each file over its target in order (moveFileOver), each after `guard` has checked that
// the game directory is still the locked one, then syncs each of `directories` once, side by
// side, through descriptors opened before the first move. The last moves, when they all go from
// one directory that holds only them into an empty one (a fresh install's Assets), are one rename
// of that directory over the empty one, which is then synced as the moved directory. After a failed
// move the directories are synced all the same, so that the moves made before it can be recorded; a
// failed sync leaves them not durable. `beside`, given how many moves were made, runs while the
// directories are synced (work that must not wait for them, nor be durable before them); its
// error is raised after the moves' and the syncs'. Raises the first error, with `done` telling
// what happened.
void moveAllIntoPlace(std::span<const FileMove> moves,
                      std::span<const std::filesystem::path> directories,
                      const GameDirectoryGuard& guard, MovesDone& done,
                      const std::function<void(std::size_t moved)>& beside = {});

}  // namespace installer
