#include "hosts/installer_scene.h"

#include <algorithm>

#include "engine/component.h"
#include "hosts/transfer_rate.h"
#include "installer/match_height.h"
#include "installer/match_width.h"

namespace hosts {
namespace {

constexpr float kMargin = 24.0f;
constexpr float kSpacing = 16.0f;
constexpr float kButtonHeight = 56.0f;
constexpr float kExitHeight = 44.0f;
constexpr float kBarHeight = 14.0f;
// The message area stops growing here and scrolls; the padding is the room
// around its text.
constexpr float kMessageMaxHeight = 460.0f;
constexpr float kMessagePadding = 28.0f;
constexpr float kTextInset = 16.0f;

void stretchTop(engine::Widget& widget) {
    widget.rect().setAnchors({0.0f, 0.0f}, {1.0f, 0.0f});
    widget.rect().setPivot({0.5f, 0.0f});
    widget.rect().setAnchoredPosition({0.0f, 0.0f});
    widget.rect().setSizeDelta({0.0f, 0.0f});
}

void fill(engine::Widget& widget) {
    widget.rect().setAnchors({0.0f, 0.0f}, {1.0f, 1.0f});
    widget.rect().setPivot({0.5f, 0.5f});
    widget.rect().setAnchoredPosition({0.0f, 0.0f});
    widget.rect().setSizeDelta({0.0f, 0.0f});
}

engine::TextLabel& addLabel(engine::Widget& parent, std::string name, float fontSize) {
    auto& label = parent.addChild<engine::TextLabel>(std::move(name));
    label.setFontSize(fontSize);
    return label;
}

// Lowers the message area's limit on a screen too short for it, so that the area ends above the
// buttons and its text scrolls instead of running under them. It sits on the area before the
// area's MatchHeight, so the limit is set when the matcher runs.
class MessageRoom final : public engine::Component {
public:
    explicit MessageRoom(const InstallerScene& scene) : m_scene(scene) {}

    void Update() override {
        auto* matcher = widget().getComponent<installer::MatchHeight>();
        if (matcher == nullptr) {
            return;
        }
        const float top = widget().rect().screenBox().y;
        const float bottom = m_scene.actions().rect().screenBox().y - kSpacing;
        matcher->setMaxHeight(std::clamp(bottom - top, 2.0f * kMessagePadding, kMessageMaxHeight));
    }

private:
    const InstallerScene& m_scene;
};

}  // namespace

InstallerScene::InstallerScene(std::shared_ptr<engine::IClock> clock) : m_scene(std::move(clock)) {
    m_scene.setScreenSize({kPhoneWidth, kPhoneHeight});
    auto& screen = m_scene.root().addChild("Screen");
    fill(screen);
    buildContent(screen);
    // The overlay dims the content; the buttons lie above it, so that Exit (and the permission
    // request, when a run loses the permission) can still be pressed during a run.
    buildOverlay(screen);
    buildActions(screen);
    bindScreen(screen);
}

// Title and message, stacked from the top. The message text is as wide as its
// area (MatchWidth) and as tall as its wrapped text; the area follows the
// text's height up to its limit (MatchHeight) and scrolls beyond it.
void InstallerScene::buildContent(engine::Widget& screen) {
    auto& content = screen.addChild("Content");
    stretchTop(content);
    content.setVerticalLayout(engine::VerticalLayout{kMargin, kSpacing});
    content.setFitHeightToContent(true);

    m_title = &addLabel(content, "Title", font_size::kTitle);
    m_looks[m_title] = Look::CenteredText;

    m_messageView = &content.addChild("MessageView");
    m_looks[m_messageView] = Look::Card;
    m_messageViewport = &m_messageView->addChild("Viewport");
    fill(*m_messageViewport);
    m_messageViewport->rect().setSizeDelta({-2.0f * kTextInset, -kMessagePadding});
    m_looks[m_messageViewport] = Look::ScrollArea;
    m_message = &addLabel(*m_messageViewport, "Message", font_size::kBody);
    m_message->rect().setAnchors({0.5f, 0.0f}, {0.5f, 0.0f});
    m_message->rect().setPivot({0.5f, 0.0f});
    m_message->setFitHeightToContent(true);
    // As wide as MatchWidth makes it on the phone, so that the first frame is laid out right.
    m_message->rect().setSizeDelta({kPhoneWidth - 2.0f * (kMargin + kTextInset), 0.0f});
    m_message->addComponent<installer::MatchWidth>(
        engine::WidgetRef<engine::Widget>(*m_messageViewport));
    m_messageView->addComponent<MessageRoom>(*this);
    m_messageView->addComponent<installer::MatchHeight>(
        engine::WidgetRef<engine::Widget>(*m_message), kMessageMaxHeight, kMessagePadding);
}

// The buttons, stacked up from the bottom edge. Install and the permission
// request share a place; the driver shows one of them.
void InstallerScene::buildActions(engine::Widget& screen) {
    auto& actions = screen.addChild("Actions");
    m_actions = &actions;
    actions.rect().setAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    actions.rect().setPivot({0.5f, 1.0f});
    actions.rect().setSizeDelta({0.0f, 0.0f});
    actions.setVerticalLayout(engine::VerticalLayout{kMargin, 10.0f});
    actions.setFitHeightToContent(true);

    m_systemText = &addLabel(actions, "SystemText", font_size::kDetail);
    m_systemText->setActive(false);  // until the system installer has something to say
    m_looks[m_systemText] = Look::AccentText;
    m_installButton = &actions.addChild<engine::Button>("InstallButton", u"Install");
    m_installButton->setPreferredHeight(kButtonHeight);
    m_installButton->setInteractable(false);
    m_looks[m_installButton] = Look::PrimaryButton;
    m_requestButton = &actions.addChild<engine::Button>("RequestButton", u"Grant permissions");
    m_requestButton->setPreferredHeight(kButtonHeight);
    m_requestButton->setShown(false);
    m_looks[m_requestButton] = Look::PrimaryButton;
    m_exitButton = &actions.addChild<engine::Button>("ExitButton", u"Exit");
    m_exitButton->setPreferredHeight(kExitHeight);
    m_looks[m_exitButton] = Look::SecondaryButton;
}

// Covers the screen during an install run: the animated line, the bar, the
// percentage and the detail text on a card in the middle.
void InstallerScene::buildOverlay(engine::Widget& screen) {
    m_installOverlay = &screen.addChild<engine::Panel>("InstallOverlay");
    fill(*m_installOverlay);
    m_installOverlay->hide();
    m_looks[m_installOverlay] = Look::Dim;

    auto& card = m_installOverlay->addChild("Card");
    card.rect().setAnchors({0.0f, 0.5f}, {1.0f, 0.5f});
    card.rect().setPivot({0.5f, 0.5f});
    card.rect().setSizeDelta({-2.0f * kMargin, 0.0f});
    card.setVerticalLayout(engine::VerticalLayout{kMargin, 14.0f});
    card.setFitHeightToContent(true);
    m_looks[&card] = Look::Card;

    m_overlayTopText = &addLabel(card, "OverlayTopText", font_size::kOverlayTitle);
    m_overlayTopText->setText(u"Installing");
    m_looks[m_overlayTopText] = Look::AccentText;
    m_progressBar = &card.addChild<engine::Slider>("ProgressBar");
    m_progressBar->setPreferredHeight(kBarHeight);
    m_progressText = &addLabel(card, "ProgressText", font_size::kBody);
    m_looks[m_progressText] = Look::CenteredText;
    m_overlayBottomText = &addLabel(card, "OverlayBottomText", font_size::kDetail);
    m_looks[m_overlayBottomText] = Look::CenteredText;
    m_speedText = &addLabel(card, "SpeedText", font_size::kDetail);
    m_looks[m_speedText] = Look::CenteredText;
    screen.addComponent<TransferRate>(*m_installOverlay, *m_progressBar, *m_speedText,
                                      &TransferRate::bytesOfTheRun);
}

void InstallerScene::bindScreen(engine::Widget& screen) {
    m_app = &screen.addComponent<installer::AppInstaller>(installer::AppInstaller::Widgets{
        *m_title, *m_message, *m_installButton, *m_requestButton, *m_installOverlay,
        *m_overlayTopText, *m_overlayBottomText, *m_progressText, *m_progressBar});
    installer::AppInstaller& app = *m_app;
    m_installButton->addOnClick([&app] { app.InstallButton(); });
    m_requestButton->addOnClick([&app] { app.InstallButton(); });
    m_exitButton->addOnClick([&app] { app.ExitButton(); });
}

engine::Button* InstallerScene::pressableButton() const {
    for (engine::Button* button : {m_installButton, m_requestButton}) {
        if (button->shown() && button->interactable() && button->activeInHierarchy()) {
            return button;
        }
    }
    return nullptr;
}

Look InstallerScene::look(const engine::Widget& widget) const {
    const auto found = m_looks.find(&widget);
    return found == m_looks.end() ? Look::Plain : found->second;
}

}  // namespace hosts
