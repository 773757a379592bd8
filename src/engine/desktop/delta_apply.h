// Applies a delta bundle: writes the new file from the ranges of the base it copies and the frames
// of new bytes it carries, checking every entry's checksum as it goes. The base is only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "engine/desktop/bundle_source.h"
#include "engine/desktop/delta_format.h"
#include "engine/desktop/unique_fd.h"
#include "engine/recompression.h"

namespace engine::desktop {

// Opens the base for a delta and checks, before anything is written, that it is the one the table
// names: its size, and its identity as `knownIdentity` gives it (the manifest's) or, when that is
// absent, as reading the file gives it. Gives kSuccess with `base` open, kNotTheBase when it is
// missing, not a regular file, of another size or another identity, kCancelled when stopped.
int openDeltaBase(const std::filesystem::path& path, std::optional<std::uint64_t> knownIdentity,
                  const DeltaTable& table, UniqueFd& base);

// An installed file that already holds the result, as a run killed after its move into place and
// before its record leaves it, is its own base: the table of copies of each entry's own bytes,
// once every entry's bytes in `file` have their checksum; else nullopt.
std::optional<DeltaTable> resultAsBase(int file, const DeltaTable& table, std::uint64_t resultSize);

// Writes the result into `output` front to back, reporting progress as the fraction written:
// each copy read from `base` and checked (another checksum: kNotTheBase, the base changed or is
// damaged), each frame decoded with its reference and checked (kChecksumMismatch; a frame zstd
// refuses: kDecompressionFailed), and the output synced and closed. Gives a recompression
// result code; a failure in the delta or the output notes in `failure` where it stopped.
int applyDelta(const BundleSource& delta, const DeltaTable& table, std::uint64_t resultSize,
               int base, UniqueFd output, RecompressRequest& request,
               const std::atomic<bool>& stopping, FailureDetail& failure);

}  // namespace engine::desktop
