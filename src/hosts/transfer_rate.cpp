/*
 * Turns the movement of a progress bar into a speed and a time left, one sample per Update(). A
 * run goes through three states: no first sample yet, a first sample but no movement, and
 * measuring, where rates gather in m_rates. Their median times the run's byte count gives the
 * speed. A hidden overlay, a widget that is gone or a bar that moves back leads through reset() to
 * the first state.
 */
#include "hosts/transfer_rate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "brisk/text/utf.h"
#include "engine/scene.h"
#include "installer/installer_state.h"

namespace hosts {
namespace {

// A rate is measured over at least this span; the speed is the median of the latest rates, so
// that one step (a whole file written at once) does not pass for a speed; it is shown once
// writing has lasted this long.
constexpr double kSampleSeconds = 0.25;
constexpr std::size_t kRates = 8;
constexpr double kMeaningfulSeconds = 1.0;

}  // namespace

double TransferRate::bytesOfTheRun() {
    return static_cast<double>(installer::InstallerState::Type() ==
                                       installer::PackageType::Installer
                                   ? installer::InstallerState::TotalSize()
                                   : installer::InstallerState::RequiredSpace());
}

namespace {

std::string speedText(double bytesPerSecond) {
    static constexpr std::array<const char*, 4> kUnits{"B/s", "KB/s", "MB/s", "GB/s"};
    std::size_t unit = 0;
    // Stops at the last unit, so the index stays inside kUnits: 1536 gives "1.5 KB/s", and 2048 GB
    // stays "2048.0 GB/s".
    while (bytesPerSecond >= 1024.0 && unit + 1 < kUnits.size()) {
        bytesPerSecond /= 1024.0;
        ++unit;
    }
    std::array<char, 32> text{};
    std::snprintf(text.data(), text.size(), unit == 0 ? "%.0f %s" : "%.1f %s", bytesPerSecond,
                  kUnits[unit]);
    return text.data();
}

std::string durationText(double seconds) {
    // 41.2 seconds round up to 42 and give "0:42"; 3725 give "1:02:05".
    const auto total = static_cast<long long>(std::ceil(seconds));
    std::array<char, 32> text{};
    if (total >= 3600) {
        std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text.data(), text.size(), "%lld:%02lld", total / 60, total % 60);
    }
    return text.data();
}

}  // namespace

std::string transferText(double bytesPerSecond, double secondsLeft) {
    return speedText(bytesPerSecond) + ", about " + durationText(secondsLeft) + " left";
}

TransferRate::TransferRate(engine::WidgetRef<engine::Panel> overlay,
                           engine::WidgetRef<engine::Slider> bar,
                           engine::WidgetRef<engine::TextLabel> text, Bytes bytes, Kept kept)
    : m_overlay(std::move(overlay)),
      m_bar(std::move(bar)),
      m_text(std::move(text)),
      m_bytes(std::move(bytes)),
      m_kept(std::move(kept)) {}

void TransferRate::reset() {
    m_first.reset();
    m_start.reset();
    m_rates.clear();
    m_estimate.reset();
    // Update() comes here on every call while the overlay is hidden, so the label is written only
    // if it still holds a text.
    if (engine::TextLabel* text = m_text.get(); text != nullptr && !text->text().empty()) {
        text->setText({});
    }
}

void TransferRate::Update() {
    const engine::Panel* overlay = m_overlay.get();
    const engine::Slider* bar = m_bar.get();
    engine::TextLabel* text = m_text.get();
    if (overlay == nullptr || bar == nullptr || text == nullptr || !overlay->activeSelf()) {
        reset();
        return;
    }
    // What an interrupted earlier run had done is progress, but no measure of this run's speed.
    const Sample now{scene().scheduler().clock().now(), bar->value(), bar->value() - m_kept()};
    // A bar lower than at the last sample means that another run has begun. m_last is compared
    // only once m_first is set, as reset() leaves its old value in place.
    if (!m_first || now.progress < m_last.progress) {
        reset();
        m_first = now;
        m_last = now;
        return;
    }
    if (!m_start) {
        if (now.progress > m_first->progress) {
            m_start = now;  // the step up to here was there before, or came all at once
            m_last = now;
        }
        return;
    }
    addRate(now);
    const double bytes = m_bytes();
    const double progressPerSecond = speed();
    // A positive rate also guards the division. At progress 0.4 and 0.05 per second, a run of
    // 2,000,000 bytes gives 100,000 B/s and 12 seconds left.
    if (now.seconds - m_start->seconds >= kMeaningfulSeconds && progressPerSecond > 0.0 &&
        bytes > 0.0 && now.progress < 1.0f) {
        m_estimate = Estimate{progressPerSecond * bytes,
                              (1.0 - static_cast<double>(now.progress)) / progressPerSecond};
    } else {
        m_estimate.reset();
    }
    text->setText(m_estimate ? brisk::text::fromUtf8(transferText(m_estimate->bytesPerSecond,
                                                                  m_estimate->secondsLeft))
                             : std::u16string());
}

void TransferRate::addRate(const Sample& now) {
    const double span = now.seconds - m_last.seconds;
    // m_last stays put, so that the span grows over several frames until it is long enough. Moving
    // it on every frame would leave short spans that never yield a rate.
    if (span < kSampleSeconds) {
        return;
    }
    m_rates.push_back(static_cast<double>(now.worked - m_last.worked) / span);
    if (m_rates.size() > kRates) {
        m_rates.pop_front();
    }
    m_last = now;
}

double TransferRate::speed() const {
    if (m_rates.empty()) {
        return 0.0;
    }
    // Sorts a copy, as m_rates must stay in order of time for pop_front(). Rates of 0.01, 0.02,
    // 0.02 and 0.9 give 0.02, where their mean would be about 0.24.
    std::vector<double> sorted(m_rates.begin(), m_rates.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

}  // namespace hosts
