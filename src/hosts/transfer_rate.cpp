#include "hosts/transfer_rate.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "brisk/text/utf.h"
#include "engine/scene.h"
#include "installer/installer_state.h"

namespace hosts {
namespace {

// A speed is measured over at least this span, smoothed with this time constant, and shown once
// the run has lasted this long.
constexpr double kSampleSeconds = 0.25;
constexpr double kSmoothingSeconds = 2.0;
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
    m_speed = 0.0;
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
    const float kept = m_kept();
    const Sample now{scene().scheduler().clock().now(), bar->value(), bar->value() - kept};
    if (!m_first || now.progress < m_last.progress) {
        reset();
        m_first = now;
        m_last = now;
        return;
    }
    const double span = now.seconds - m_last.seconds;
    if (span < kSampleSeconds) {
        return;
    }
    const double speed = static_cast<double>(now.worked - m_last.worked) / span;
    const double weight = 1.0 - std::exp(-span / kSmoothingSeconds);
    m_speed = m_last.seconds == m_first->seconds ? speed : m_speed + weight * (speed - m_speed);
    m_last = now;
    const double bytes = m_bytes();
    const bool meaningful = now.seconds - m_first->seconds >= kMeaningfulSeconds && m_speed > 0.0 &&
                            bytes > 0.0 && now.progress < 1.0f;
    const std::string shown =
        meaningful
            ? transferText(m_speed * bytes, (1.0 - static_cast<double>(now.progress)) / m_speed)
            : std::string();
    text->setText(brisk::text::fromUtf8(shown));
}

}  // namespace hosts
