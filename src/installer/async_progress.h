// How an extraction routine reports: progress is stored, never pushed to the screen; the install
// run pulls it once per frame.
#pragma once

#include <exception>
#include <string>

namespace installer {

class IAsyncProgress {
public:
    virtual ~IAsyncProgress() = default;
    // The fraction done so far, 0 to 1.
    virtual void Update(float progress) = 0;
    // The work finished successfully.
    virtual void OnCompleted() = 0;
    // The work failed: `error` is the text to show, `e` the error itself or null.
    virtual void OnError(std::u16string error, std::exception_ptr e) = 0;
    // The part of the progress that an interrupted earlier run had done and this one kept: done,
    // but no measure of this run's speed. Reported before any Update that includes it.
    virtual void Kept(float /*progress*/) {}
};

}  // namespace installer
