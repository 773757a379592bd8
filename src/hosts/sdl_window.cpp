#include "hosts/sdl_window.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace hosts {
namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kBoldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
constexpr float kDetailSize = 15.0f;
constexpr float kBodySize = 17.0f;
constexpr float kButtonSize = 18.0f;
constexpr float kLargeSize = 21.0f;
constexpr float kTitleSize = 26.0f;

[[noreturn]] void throwSdlError(const std::string& what) {
    throw std::runtime_error(what + ": " + SDL_GetError());
}

// Drivers that SDL may fall back to when no display answers; a window on them is never seen.
bool showsNothing(std::string_view driver) {
    return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// The display servers the environment names, as SDL's driver list: SDL would otherwise try each
// driver it has and end on one that shows nothing.
std::string namedDisplays() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    std::string drivers;
    if (wayland != nullptr && *wayland != '\0') {
        drivers = "wayland";
    }
    if (x11 != nullptr && *x11 != '\0') {
        drivers += drivers.empty() ? "x11" : ",x11";
    }
    return drivers;
}

std::string displayName() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland != nullptr && *wayland != '\0' ? wayland : x11 != nullptr ? x11 : "";
}

// Video up on a driver that shows the window, or NoDisplayError.
void startDisplayVideo() {
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    if (chosen == nullptr || *chosen == '\0') {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, namedDisplays().c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        throw NoDisplayError("the display '" + displayName() + "' does not answer (" +
                             SDL_GetError() + ")");
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || showsNothing(driver)) {
        const std::string name = driver != nullptr ? driver : "none";
        SDL_Quit();
        throw NoDisplayError("SDL offers only its '" + name +
                             "' video driver, which shows nothing");
    }
}

// Density of the display relative to the classic 96 dpi, in quarter steps so text stays crisp.
float displayScale() {
    float ddpi = 0.0f;
    if (SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) != 0 || ddpi <= 0.0f) {
        return 1.0f;
    }
    const float quarters = std::round(ddpi / 96.0f * 4.0f) / 4.0f;
    return std::clamp(quarters, 1.0f, 4.0f);
}

// The display's scale is shrunk to fit; a scale the user gave is kept, and one line says when
// the window will not fit.
float fitToDisplay(float scale, bool given, const WindowOptions& options) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.h <= 0) {
        return scale;
    }
    if (!given) {
        return std::max(0.5f, std::min(scale, fittingScale(options, usable.w, usable.h)));
    }
    if (const auto note = scaleDoesNotFit(scale, options, usable.w, usable.h)) {
        std::cerr << *note << '\n';
    }
    return scale;
}

// Latin, Greek and Cyrillic letters and the general punctuation (dashes, quotes, bullets) that
// package names and messages may hold; ImGui's default range is Latin-1 only.
const ImWchar* glyphRanges() {
    static ImVector<ImWchar> ranges = [] {
        ImFontGlyphRangesBuilder builder;
        ImGuiIO& io = ImGui::GetIO();
        builder.AddRanges(io.Fonts->GetGlyphRangesDefault());
        builder.AddRanges(io.Fonts->GetGlyphRangesCyrillic());
        static const ImWchar extra[] = {0x0100, 0x024F, 0x0370, 0x03FF, 0x2000, 0x206F, 0x20AC,
                                        0x20AC, 0x2190, 0x21FF, 0x2713, 0x2717, 0};
        builder.AddRanges(extra);
        ImVector<ImWchar> built;
        builder.BuildRanges(&built);
        return built;
    }();
    return ranges.Data;
}

ImFont* addFont(const char* path, float pixels) {
    ImGuiIO& io = ImGui::GetIO();
    if (SDL_RWops* probe = SDL_RWFromFile(path, "rb")) {
        SDL_RWclose(probe);
        return io.Fonts->AddFontFromFileTTF(path, pixels, nullptr, glyphRanges());
    }
    // Without the font package the screen stays usable, only smaller and plainer.
    std::cerr << "font not found: " << path << " (install fonts-dejavu-core)\n";
    ImFontConfig config;
    config.SizePixels = std::round(pixels);
    return io.Fonts->AddFontDefault(&config);
}

// Far enough to reach either end of any message.
constexpr int kWholeWay = 1 << 20;

// A held key repeats only its scrolling.
void readKey(const SDL_Keysym& key, bool repeat, WindowInput& input) {
    const bool scrolls = key.sym == SDLK_DOWN || key.sym == SDLK_UP || key.sym == SDLK_PAGEDOWN ||
                         key.sym == SDLK_PAGEUP;
    if (repeat && !scrolls) {
        return;
    }
    switch (key.sym) {
        case SDLK_ESCAPE:
            input.quit = true;
            break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            input.enter = true;
            break;
        case SDLK_SPACE:
            input.space = true;
            break;
        case SDLK_TAB:
            input.focusMove += (key.mod & KMOD_SHIFT) != 0 ? -1 : 1;
            break;
        case SDLK_DOWN:
            ++input.scrollLines;
            break;
        case SDLK_UP:
            --input.scrollLines;
            break;
        case SDLK_PAGEDOWN:
            ++input.scrollPages;
            break;
        case SDLK_PAGEUP:
            --input.scrollPages;
            break;
        case SDLK_END:
            input.scrollPages += kWholeWay;
            break;
        case SDLK_HOME:
            input.scrollPages -= kWholeWay;
            break;
        default:
            break;
    }
}

}  // namespace

SdlWindow::SdlWindow(const WindowOptions& options) {
    if (options.offscreen) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        // The window's surface is read back, never shown: no GL context (EGL) behind it.
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            throwSdlError("cannot start SDL video");
        }
    } else {
        startDisplayVideo();
    }
    m_scale = options.scale > 0.0f ? options.scale : displayScale();
    if (!options.offscreen) {
        m_scale = fitToDisplay(m_scale, options.scale > 0.0f, options);
    }
    const int width =
        static_cast<int>(std::lround(static_cast<float>(options.logicalWidth) * m_scale));
    const int height =
        static_cast<int>(std::lround(static_cast<float>(options.logicalHeight) * m_scale));
    const Uint32 flags = options.offscreen ? 0u : (SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    m_window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (m_window == nullptr) {
        const std::string reason = std::string("cannot open a window: ") + SDL_GetError();
        SDL_Quit();
        if (options.offscreen) {
            throw std::runtime_error(reason);
        }
        throw NoDisplayError(reason);
    }
    // The layout is made for the phone's size: the window can grow, not shrink below it.
    SDL_SetWindowMinimumSize(m_window, width, height);
    // Offscreen frames are read back, so they use the software renderer; on screen, the
    // accelerated renderer paces frames to the display's refresh rate.
    const Uint32 rendererFlags = options.offscreen
                                     ? SDL_RENDERER_SOFTWARE
                                     : (SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    m_renderer = SDL_CreateRenderer(m_window, -1, rendererFlags);
    if (m_renderer == nullptr && !options.offscreen) {
        m_renderer = SDL_CreateRenderer(m_window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (m_renderer == nullptr) {
        SDL_DestroyWindow(m_window);
        SDL_Quit();
        throwSdlError("cannot create a renderer");
    }
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini beside the user's files
    ImGui_ImplSDL2_InitForSDLRenderer(m_window);
    ImGui_ImplSDLRenderer_Init(m_renderer);
    loadFonts();
}

float fittingScale(const WindowOptions& options, int screenWidth, int screenHeight) {
    return std::min(
        static_cast<float>(screenWidth) * 0.95f / static_cast<float>(options.logicalWidth),
        static_cast<float>(screenHeight) * 0.9f / static_cast<float>(options.logicalHeight));
}

std::optional<std::string> scaleDoesNotFit(float scale, const WindowOptions& options,
                                           int screenWidth, int screenHeight) {
    const float fit = fittingScale(options, screenWidth, screenHeight);
    if (scale <= fit) {
        return std::nullopt;
    }
    std::ostringstream note;
    note << "--scale " << scale << " makes a "
         << std::lround(static_cast<float>(options.logicalWidth) * scale) << "x"
         << std::lround(static_cast<float>(options.logicalHeight) * scale)
         << " window, larger than the screen's " << screenWidth << "x" << screenHeight
         << "; it fits up to --scale " << std::floor(std::max(0.5f, fit) * 100.0f) / 100.0f;
    return note.str();
}

SdlWindow::~SdlWindow() {
    ImGui_ImplSDLRenderer_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(m_renderer);
    SDL_DestroyWindow(m_window);
    SDL_Quit();
}

ImFont* WindowFonts::forSize(float logicalSize) const {
    if (logicalSize >= 24.0f) {
        return title;
    }
    if (logicalSize >= 20.0f) {
        return large;
    }
    return logicalSize >= 16.0f ? body : detail;
}

// Fonts are rasterised at their pixel size rather than scaled up, so text stays sharp on dense
// displays. The atlas is built at once: layouts measure text before the first frame is drawn.
void SdlWindow::loadFonts() {
    m_fonts.detail = addFont(kFontPath, kDetailSize * m_scale);
    m_fonts.body = addFont(kFontPath, kBodySize * m_scale);
    m_fonts.button = addFont(kBoldFontPath, kButtonSize * m_scale);
    m_fonts.large = addFont(kBoldFontPath, kLargeSize * m_scale);
    m_fonts.title = addFont(kBoldFontPath, kTitleSize * m_scale);
    ImGuiIO& io = ImGui::GetIO();
    io.FontDefault = m_fonts.body;
    io.Fonts->Build();
}

WindowInput SdlWindow::poll() {
    WindowInput input;
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        ImGui_ImplSDL2_ProcessEvent(&event);
        input.any = true;
        if (event.type == SDL_QUIT) {
            input.quit = true;
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
            input.quit = true;
        } else if (event.type == SDL_KEYDOWN) {
            readKey(event.key.keysym, event.key.repeat != 0, input);
        }
    }
    return input;
}

void SdlWindow::waitForEvent(double seconds) {
    const int milliseconds = static_cast<int>(std::ceil(seconds * 1000.0));
    if (milliseconds > 0) {
        SDL_WaitEventTimeout(nullptr, milliseconds);
    }
}

void SdlWindow::beginFrame() {
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
}

void SdlWindow::render() {
    ImGui::Render();
    SDL_SetRenderDrawColor(m_renderer, 0, 0, 0, 255);
    SDL_RenderClear(m_renderer);
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
}

Image SdlWindow::readPixels() const {
    Image image;
    if (SDL_GetRendererOutputSize(m_renderer, &image.width, &image.height) != 0) {
        throwSdlError("cannot read the frame size");
    }
    image.rgba.resize(static_cast<std::size_t>(image.width) *
                      static_cast<std::size_t>(image.height) * 4u);
    // RGBA32 is R, G, B, A in memory whatever the byte order, which is what PNG wants.
    if (SDL_RenderReadPixels(m_renderer, nullptr, SDL_PIXELFORMAT_RGBA32, image.rgba.data(),
                             image.width * 4) != 0) {
        throwSdlError("cannot read the frame");
    }
    return image;
}

void SdlWindow::present() {
    SDL_RenderPresent(m_renderer);
}

void SdlWindow::setTitle(const std::string& title) {
    SDL_SetWindowTitle(m_window, title.c_str());
}

bool SdlWindow::vsync() const {
    SDL_RendererInfo info{};
    return SDL_GetRendererInfo(m_renderer, &info) == 0 &&
           (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
}

// ImGui works in window coordinates, so the layout does too.
float SdlWindow::logicalWidth() const {
    int width = 0;
    SDL_GetWindowSize(m_window, &width, nullptr);
    return static_cast<float>(width) / m_scale;
}

float SdlWindow::logicalHeight() const {
    int height = 0;
    SDL_GetWindowSize(m_window, nullptr, &height);
    return static_cast<float>(height) / m_scale;
}

void writePng(const Image& image, const std::filesystem::path& file) {
    if (image.width <= 0 || image.height <= 0 || image.rgba.empty()) {
        throw std::runtime_error("no frame to write to " + file.string());
    }
    if (stbi_write_png(file.c_str(), image.width, image.height, 4, image.rgba.data(),
                       image.width * 4) == 0) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace hosts
