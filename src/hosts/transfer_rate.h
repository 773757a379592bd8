// The speed and the time left of an install run, under its progress: "12.4 MB/s, about 0:42
// left". A screen element of its own beside the driver's texts, which it leaves as they are.
// The speed counts only bytes written during this run: a full installer's bar starts at what
// was installed before, and that start is no speed. It is measured from the first byte written,
// over the last few quarter seconds, and shown once a second of writing has given it meaning.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "engine/component.h"
#include "engine/panel.h"
#include "engine/slider.h"
#include "engine/text_label.h"
#include "engine/widget.h"
#include "installer/installer.h"

namespace hosts {

// "12.4 MB/s, about 0:42 left": the speed in units of 1024 and the time rounded up to a second.
std::string transferText(double bytesPerSecond, double secondsLeft);

class TransferRate final : public engine::Component {
public:
    // The bytes behind a progress of 1.
    using Bytes = std::function<double()>;
    // The part of the bar's progress that an interrupted earlier run had done: no speed of this
    // run.
    using Kept = std::function<float()>;

    // Follows the bar of the overlay, and writes to `text`, while the overlay is shown.
    TransferRate(engine::WidgetRef<engine::Panel> overlay, engine::WidgetRef<engine::Slider> bar,
                 engine::WidgetRef<engine::TextLabel> text, Bytes bytes,
                 Kept kept = installer::Installer::KeptProgress);

    // The driver's count: a full installer shows the whole game, an update package what it
    // extracts.
    static double bytesOfTheRun();

    void Update() override;

    struct Estimate {
        double bytesPerSecond = 0.0;
        double secondsLeft = 0.0;
    };
    // What the text shows, when it shows anything.
    const std::optional<Estimate>& estimate() const { return m_estimate; }

private:
    struct Sample {
        double seconds = 0.0;
        float progress = 0.0f;
        float worked = 0.0f;  // the progress made by this run, without what it kept
    };

    void reset();
    void addRate(const Sample& now);
    double speed() const;

    engine::WidgetRef<engine::Panel> m_overlay;
    engine::WidgetRef<engine::Slider> m_bar;
    engine::WidgetRef<engine::TextLabel> m_text;
    Bytes m_bytes;
    Kept m_kept;
    std::optional<Sample> m_first;  // the first figures of the run: what was there before
    std::optional<Sample> m_start;  // the first figures that moved: writing began
    Sample m_last;                  // where the latest rate was measured from
    std::deque<double> m_rates;     // progress per second over each of the latest spans
    std::optional<Estimate> m_estimate;
};

}  // namespace hosts
